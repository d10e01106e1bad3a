// What the Mach stand-in has seen: port rights handed out and given back.
#ifndef KORVI_STANDIN_MACH_CONTROL_H
#define KORVI_STANDIN_MACH_CONTROL_H

namespace standin_mach {

// Rights handed out and not yet given back.
int rights_held();
// Give-backs of a right that was not held.
int bad_releases();
// The clock service (or only the clock read) refuses from now on.
void refuse_clock_service(bool refuse);
void refuse_clock_read(bool refuse);

}  // namespace standin_mach

#endif

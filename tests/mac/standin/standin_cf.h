// Scripts the network the CoreFoundation/CFNetwork stand-in plays to the
// DNS-SD browser body. Instances are announced on the network; every browser
// searching for their type hears of them on the next run of the run loop (a
// new browser hears of every instance present). A resolution completes after
// a set number of run-loop runs, or never. One run loop, run by whichever
// thread runs it; one lock keeps the script and the calls apart, so a test
// may script the network while the research layer's discovery thread runs
// the loop.
#ifndef KORVI_STANDIN_CF_H
#define KORVI_STANDIN_CF_H

#include <string>
#include <vector>

namespace standin_cf {

struct instance_t {
    std::string type;                    // e.g. "_vamserver._tcp"
    std::string name;                    // instance name
    std::vector<std::string> addresses;  // IPv4 or IPv6 text, in the order resolution gives them;
                                         // "truncated": a record too short for any address
    int resolve_runs;                    // runs of the loop before it resolves; -1 never
};

void reset();
// Adds (or replaces) an instance on the network.
void announce(const instance_t& instance);
// Removes it: searching browsers hear of the removal.
void withdraw(const std::string& type, const std::string& name);
// Searches for the type fail to start while refused.
void refuse_type(const std::string& type, bool refuse);

struct counts_t {
    int live_objects;        // stand-in objects not yet released
    int browsers_searching;  // started and not stopped
    int searches_started;
    int resolves_started;  // asynchronous resolutions begun
    int resolves_pending;
    int peak_resolves_pending;
    int blocking_resolves;  // resolutions asked for without a client (they would block)
    int nested_runs;        // runs of the loop started from inside one of its callbacks
    int runs;
    double last_run_seconds;
};
counts_t counts();

}  // namespace standin_cf

#endif

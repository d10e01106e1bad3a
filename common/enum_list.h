#ifndef KORVI_ENUM_LIST_H
#define KORVI_ENUM_LIST_H

/* Each code enum is one list of rows X(number, NAME) or X(number, NAME, "text"),
 * from which its enumerators, names and texts are made, so an added code never
 * lacks a name and a gap in the numbering stays a gap. */

/* Makes the enumerator: NAME = number, */
#define KORVI_ENUM_VALUE(value, name, ...) name = value,
/* The formatter would join these case-label macros with the line after them. */
// clang-format off
/* Makes a switch case that returns the enumerator's name. */
#define KORVI_ENUM_NAME_CASE(value, name, ...) \
    case name:                                 \
        return #name;
/* Makes a switch case that returns the row's text. */
#define KORVI_ENUM_TEXT_CASE(value, name, text) \
    case name:                                  \
        return text;
// clang-format on

#endif

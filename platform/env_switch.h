// Environment switches: the one reader every HALVEX_ (and game) switch goes
// through, so that "0" means the same thing everywhere.
//
// A switch is unset when the variable is missing or empty. It is off when set
// to "0", "off", "false" or "no" (any case), and on for any other value.
// Switches that carry a value (a path, a number, a list) read it with
// env_switch_value, which also answers null for an empty variable.
#pragma once

// The variable's text, or null when it is unset or empty.
const char *env_switch_value(const char *name);
// True when the switch is set to something other than an off word.
bool env_switch_on(const char *name);
// True when the switch is set to an off word: the test for a switch that is
// on unless turned off.
bool env_switch_off(const char *name);
// True when `text` is one of the off words ("0", "off", "false", "no").
bool env_switch_text_is_off(const char *text);
// The variable as a decimal (or 0x-prefixed hexadecimal) integer; `fallback`
// when it is unset, empty or not a whole number.
long long env_switch_number(const char *name, long long fallback);
// The variable's leading decimal number as strtol reads it with base 10
// (leading blanks and a sign allowed, stopping at the first other character,
// no digits giving 0); `fallback` when it is unset or empty. For switches
// whose documented reading is that loose one.
long env_switch_decimal(const char *name, long fallback);

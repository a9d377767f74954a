#pragma once
// The library-name handler table: the index, by name, of the host handlers
// that stand in for PS2 kernel calls and library functions. Its one client
// is bindOverrideHandlerByName. Two ordered lists: the kernel-call list (124
// names) is consulted before the library list (545 entries).
//
// Every row has a handler of its own. Report-only rows pass their name to
// reportUnimplementedStub; aliases forward to the handler of their target;
// ret0, ret1 and reta0 answer at once; every other row calls the
// implementation its unit installed with installHandlerImplementation, and
// reports the call as unimplemented until one is installed.

#include "guest_types.h"
#include "handler_names_rows.h"

#include <optional>
#include <string_view>

// The handler of a name (kernel-call list first; one leading underscore is
// dropped or added as canonicalHandlerName says), or empty.
std::optional<GuestFunction> resolveStubHandler(std::string_view handlerName);

// The list's own entry that the name stands for, or an empty view:
// the exact name; else, for a name beginning with '_', the name without that
// one underscore; else the name with one underscore added in front.
std::string_view canonicalHandlerName(std::string_view name, HandlerList list);

// Installs the implementation behind every row of `list` named exactly `name`
// (a unit does this once at start-up). False when no such row exists or the
// row is an alias, a report-only row or a generic returner.
bool installHandlerImplementation(HandlerList list, std::string_view name, GuestFunction implementation);
// The implementation installed behind the row of `list` named exactly
// `name`, or null (none installed, or no such row). A test that installs its
// own handler keeps this and installs it again when it ends.
GuestFunction installedHandlerImplementation(HandlerList list, std::string_view name);

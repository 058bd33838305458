// Test-only assembler of event-script bytecode, written from the instruction
// table: one instruction a line, "name:" labels, ";" comments.
//
//   loop:  PUSHA strength        ; name operands are interned in the builder
//          PUSH8 3
//          LT
//          JZ done
//          CALL 1 sound          ; argument count, command name or number
//          CALL give             ; the command's usual argument count
//          POP a                 ; registers by letter or number
//          PUSHI -5              ; the shortest push of a value
//          SWITCH c2 c1 c0       ; case targets in case order 0, 1, 2 ...
//          PUSHMAP forest 3 4
//          PUSHSPR 1 17
//          BYTES 8A 01 00 00     ; raw bytes, e.g. resolved forms
//   done:  END
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "gamefile.h"

namespace sa {

// Assembles text; names go into g's string table (none without a builder,
// which makes a name operand an error). Throws std::runtime_error with the
// line number on a bad line or an unknown label.
gf::bytes assemble(std::string_view text, gf::builder *g = nullptr);

// Command numbers 5 to 42 by name; -1 for an unknown name.
int command_number(std::string_view name);
// The usual argument count of command cmd; -1 outside 5 to 42.
int command_arity(int cmd);

}  // namespace sa

#pragma once

namespace lumeda {

// Which view of the turn's details a printed line belongs to.
enum class View {
  BOTH,    // every ordinary line
  FOLDED,  // the short form of a tool call or a thought
  FULL,    // the long form: whole thinking text, a tool call's arguments and result
};

}  // namespace lumeda

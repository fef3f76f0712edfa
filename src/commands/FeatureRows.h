#pragma once
// The rows of the commands whose work lives in the layers below the
// commands: the attachment and picture commands, /review, /goal, /answer,
// /voice and /update. Each handler hands its argument to the part the
// chat application lent for it.

#include "commands/CommandRow.h"

namespace lumeda {

struct FeatureRows {
  static const CommandRow ATTACH;
  static const CommandRow DETACH;
  static const CommandRow COPY_IMAGE;
  static const CommandRow PASTE;
  static const CommandRow REVIEW;
  static const CommandRow GOAL;
  static const CommandRow ANSWER;
  static const CommandRow VOICE;
  static const CommandRow UPDATE;

  // /paste's message: the argument as typed, trimmed; none when that leaves nothing.
  static CommandRow::Argument pasteMessage(const CommandRow::Argument& raw);
};

}  // namespace lumeda

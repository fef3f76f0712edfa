#pragma once
// Markdown made into plain text worth reading aloud: code blocks vanish,
// links are read by their label, marks of emphasis, headings, lists, quotes
// and table rules go, and a written-out address is read as "a link".

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace lumeda {

struct Speakable {
  // Never fails; the result is not trimmed.
  static std::string of(std::string_view markdown);

  // The speakable form of an answer that grows at its end, kept up to date
  // at a cost that follows what is new rather than the whole answer: the
  // part that no later text can change is made speakable once and kept, and
  // only the open end is made anew on each growth. settled() + unsettled()
  // is always what `of` gives for the whole text.
  class Growing {
   public:
    // `markdown` is the whole text so far. When it does not begin with what
    // was given before, everything is started over.
    void grow(std::string_view markdown);
    // Speakable text that later Markdown cannot change; only ever appended to.
    const std::string& settled() const { return settled_; }
    size_t settledUnits() const { return settledUnits_; }  // in UTF-16 units
    // The speakable form of the rest, made anew by each growth.
    const std::string& unsettled() const { return unsettled_; }

    static constexpr size_t PASSES = 10;

   private:
    std::string taken_;  // the Markdown the first pass has settled
    // What each pass after the first has been handed as settled and not yet
    // settled itself.
    std::array<std::string, PASSES> waiting_;
    std::string settled_;
    size_t settledUnits_ = 0;
    std::string unsettled_;
  };
};

}  // namespace lumeda

#pragma once
// The world of /review: workspace Home with the skill marker "/" and the
// skills plan, review-pr and code-review; workspace Lab without a marker.
// A review's answer holds a findings block "none" and then a second block
// with three findings (one summary holds an ESC byte); the fix message gets
// a short answer. The plain variant answers without any block.

#include "ApiScenario.h"
#include "FakeServer.h"
#include "SignInScenario.h"

namespace lumeda::fake {

class ReviewScenario {
 public:
  // The answer's text as the agent writes it.
  static const char* const ANSWER;
  static const char* const PLAIN_ANSWER;
  static const char* const FIX_ANSWER;
  // The first words of the fix message, which is told from a review by them.
  static const char* const FIX_START;

  ReviewScenario(FakeServer& server, bool plain);
  ReviewScenario(const ReviewScenario&) = delete;
  ReviewScenario& operator=(const ReviewScenario&) = delete;

  ApiScenario& api() { return api_; }

 private:
  ApiScenario api_;
  SignInScenario signIn_;
};

}  // namespace lumeda::fake

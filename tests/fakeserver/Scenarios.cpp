#include "Scenarios.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "CommandsScenario.h"
#include "DemoScenario.h"
#include "FakeServer.h"
#include "GoalsScenario.h"
#include "PicturesScenario.h"
#include "QuestionScenario.h"
#include "ReleaseScenario.h"
#include "ReleaseSite.h"
#include "ReviewScenario.h"
#include "SessionsScenario.h"
#include "SignInScenario.h"
#include "SlashScenario.h"
#include "SoakScenario.h"
#include "SwitchingScenario.h"
#include "TurnsScenario.h"
#include "VoiceScenario.h"

namespace lumeda::fake {

namespace {

using Install = std::function<void(FakeServer&)>;

// The demo world with a second workspace, Work, beside Home.
void secondWorkspace(DemoScenario& demo) {
  Json home{{"id", "w1"}, {"name", "Home"}, {"commandMarker", "/"}, {"commandMarkerDefault", "/"}};
  Json work{{"id", "w2"}, {"name", "Work"}, {"commandMarker", "/"}, {"commandMarkerDefault", "/"}};
  demo.api().answer("Workspaces",
                    Answer::data(Json{{"workspaces", {{"content", Json::array({home, work})}}}}));
  demo.api().answer("Workspace", [home, work](const GraphqlCall& call) {
    const Json& id = call.variables["id"];
    if (id == "w1") return Answer::data(Json{{"workspace", home}});
    if (id == "w2") return Answer::data(Json{{"workspace", work}});
    return Answer::data(Json{{"workspace", nullptr}});
  });
}

// The demo world as a hostile server names it: the workspace and every
// agent carry a line break or a bidirectional control in their names.
void hostileNames(DemoScenario& demo) {
  Json home{{"id", "w1"},
            {"name", "Home\nforged\u202Eemoh"},
            {"commandMarker", "/"},
            {"commandMarkerDefault", "/"}};
  demo.api().answer("Workspaces", Answer::data(Json{{"workspaces", {{"content", Json::array({home})}}}}));
  demo.api().answer("Workspace", Answer::data(Json{{"workspace", home}}));
  Json agents = Json::array();
  int n = 0;
  for (const char* name : {"first\nsecond\r\nthird", "rtl\u202Eevil", "line\u2028sep",
                           "para\u2029sep", "next\u0085line", "mark\u200Fend"}) {
    agents.push_back({{"id", "a" + std::to_string(++n)},
                      {"name", name},
                      {"description", "Agent " + std::to_string(n)},
                      {"enabled", true},
                      {"skillCatalogs", Json::array()},
                      {"hiddenSkills", Json::array()}});
  }
  demo.api().answer("WorkspaceAgents",
                    Answer::data(Json{{"workspaceAgents", {{"content", agents}}}}));
}

DemoScenario& world(FakeServer& server) {
  auto* demo = new DemoScenario(server);
  secondWorkspace(*demo);
  Json coder{{"id", "a1"},
             {"name", "Coder"},
             {"description", "Writes and runs code"},
             {"enabled", true},
             {"skillCatalogs", Json::array({"team"})},
             {"hiddenSkills", Json::array()}};
  Json scout{{"id", "a2"},
             {"name", "Scout"},
             {"description", "Finds things out"},
             {"enabled", true},
             {"skillCatalogs", Json::array()},
             {"hiddenSkills", Json::array()}};
  demo->api().answer("WorkspaceAgents", Answer::data(Json{
                                            {"workspaceAgents", {{"content", Json::array({coder, scout})}}}}));
  auto* site = new ReleaseSite(server);
  const std::string path = "/files/lumeda-99.0.0-linux-x64";
  const std::string bytes = "#!/bin/sh\necho 'Lumeda Shell 99.0.0, from the demo world'\n";
  site->serve(path, bytes);
  // A signature of the right shape that no release key made.
  Json offer = site->offerOf("99.0.0", path, bytes, ReleaseSite::base64(std::string(64, '\x5a')));
  offer["changelog"] =
      "## 99.0.0, the demo's release\n\n- Offered by the fake server's demo world\n"
      "- Signed by no release key, so the Shell refuses to install it\n";
  site->offer(offer);
  // A story told a sentence every 300 ms for about 12 s: time to type ahead,
  // send a message into the turn or resize the window while it streams.
  EventScript story;
  std::vector<size_t> splits;
  auto add = [&](std::string_view event, const Json& data) {
    story.text += EventScript::frame(event, data.dump());
    splits.push_back(story.text.size());
  };
  add("session", {{"id", "s-story"}});
  add("chunk", {{"text", "## A long story\n\nOnce upon a time, "}});
  for (int i = 1; i <= 40; ++i)
    add("chunk", {{"text", "sentence " + std::to_string(i) + " of the story went by" +
                               (i % 8 == 0 ? ".\n\n" : ", ")}});
  add("chunk", {{"text", "The end of the story."}});
  add("answered", Json::object());
  add("done", {{"inputTokens", 300}, {"outputTokens", 200}});
  splits.pop_back();
  story.splitAt(splits);
  story.pause = std::chrono::milliseconds(300);
  demo->answerTo("Tell me a long story.", story);
  // Ctrl+C asks the server to stop the turn, and the world stops it.
  demo->honourInterrupts();
  // A review (its prompt asks for a findings block) gets one finding, on the
  // change that scripts/run.sh leaves in its repository.
  EventScript review;
  std::vector<size_t> reviewSplits;
  auto reviewSays = [&](std::string_view event, const Json& data) {
    review.text += EventScript::frame(event, data.dump());
    reviewSplits.push_back(review.text.size());
  };
  reviewSays("session", {{"id", "s-review"}});
  reviewSays("chunk", {{"text", "I read the change: `mean` is new.\n\n"}});
  reviewSays("chunk", {{"text", "It divides by the length of the list, so an empty list "
                                "raises ZeroDivisionError.\n\n"}});
  reviewSays("chunk", {{"text", "```findings\nmedium | stats.py:6 | mean() of an empty list "
                                "divides by zero; decide what it gives there\n```\n"}});
  reviewSays("answered", Json::object());
  reviewSays("done", {{"inputTokens", 900}, {"outputTokens", 60}});
  reviewSplits.pop_back();
  review.splitAt(reviewSplits);
  review.pause = std::chrono::milliseconds(200);
  demo->answerContaining("in a fenced block marked findings", review);
  // A test's own release replaces that offer (POST /fake/release).
  ReleaseScenario::control(server, *site);
  // Voice mode with a canned transcript, and a goal met at its second
  // iteration, quick enough to watch.
  new VoiceScenario(*demo, server);
  auto* goals = new GoalsScenario(demo->api(), server, GoalsScenario::Variant::Plain, false);
  goals->metAt(2);
  goals->timing(std::chrono::milliseconds(500), std::chrono::milliseconds(200),
                std::chrono::milliseconds(300));
  return *demo;
}

// The demo world with one long paragraph to wrap, for the whole-scrollback
// check of the screen test.
void screenWorld(FakeServer& server) {
  DemoScenario& demo = world(server);
  EventScript paragraph;
  std::vector<size_t> splits;
  auto add = [&](std::string_view event, const Json& data) {
    paragraph.text += EventScript::frame(event, data.dump());
    splits.push_back(paragraph.text.size());
  };
  add("session", {{"id", "s-paragraph"}});
  add("chunk", {{"text", "Paragraph start: the lighthouse keeper climbed the stairs every "
                         "evening, counted one hundred and twelve steps, "}});
  add("chunk", {{"text", "wound the clockwork that turned the lamp, wiped the salt from "
                         "the great lens with a soft cloth, wrote the weather into the "}});
  add("chunk", {{"text", "log in a small careful hand, and only then sat down by the window "
                         "to watch the ships pass. Paragraph end.\n"}});
  add("answered", Json::object());
  add("done", {{"inputTokens", 90}, {"outputTokens", 80}});
  splits.pop_back();
  paragraph.splitAt(splits);
  paragraph.pause = std::chrono::milliseconds(200);
  demo.answerTo("Tell me a paragraph.", paragraph);
}

// The scenario lives as long as the process that serves it.
SignInScenario& signIn(FakeServer& server) {
  auto* scenario = new SignInScenario(server);
  SignInScenario::demo(*scenario);
  return *scenario;
}

void goals(FakeServer& server, GoalsScenario::Variant variant) {
  auto* goals = new GoalsScenario((new DemoScenario(server))->api(), server, variant);
  goals->metAt(3);
  // A round holds its stream open long enough for a key typed under load
  // to reach it, and a stop ends it after a pause the terminal can see.
  goals->timing(std::chrono::milliseconds(1500), std::chrono::milliseconds(400),
                std::chrono::milliseconds(6000));
  goals->stopEnds(std::chrono::milliseconds(2000));
}

// Add a scenario here: a name and the routes it installs.
const std::map<std::string, Install, std::less<>>& table() {
  static const std::map<std::string, Install, std::less<>> scenarios = {
      // The demo world (token lmd_demo): workspace Home with the agents Coder
      // and Scout; the answer thinks, calls a tool, runs a harmless command
      // through the terminal door and shows markdown. The variants end in an
      // error event, end without an answer, stream about 1 MB in many events,
      // or have no terminal door.
      {"demo", [](FakeServer& s) { new DemoScenario(s); }},
      {"demo-error", [](FakeServer& s) { new DemoScenario(s, DemoScenario::Flow::Error); }},
      {"demo-unanswered",
       [](FakeServer& s) { new DemoScenario(s, DemoScenario::Flow::Unanswered); }},
      {"demo-large", [](FakeServer& s) { new DemoScenario(s, DemoScenario::Flow::Large); }},
      // The demo whose answer is the markdown file named by
      // LUMEDA_FAKESERVER_ANSWER, in chunk events of about 64 bytes (for the
      // streaming benchmark).
      {"demo-file",
       [](FakeServer& s) {
         auto* demo = new DemoScenario(s, DemoScenario::Flow::Large);
         const char* path = std::getenv("LUMEDA_FAKESERVER_ANSWER");
         std::ifstream in(path ? path : "", std::ios::binary);
         std::ostringstream text;
         text << in.rdbuf();
         demo->largeAnswer(text.str());
       }},
      {"demo-nodoor",
       [](FakeServer& s) {
         auto* demo = new DemoScenario(s);
         demo->door().refuse(404);
         demo->commandWait(std::chrono::milliseconds(500));
       }},
      // The demo with the command marker "$", the skills "Help" and
      // "review-notes", and three chats, for completion and the slash list.
      {"demo-slash",
       [](FakeServer& s) {
         auto* demo = new DemoScenario(s);
         new SlashScenario(demo->api());
       }},
      // The soak's world: each answer is as long as the message asks, with
      // tool calls, and a local command when the message says "command".
      {"soak", [](FakeServer& s) { new SoakScenario(s); }},
      // The demo world with a second workspace, Work, beside Home.
      {"demo-workspaces", [](FakeServer& s) { secondWorkspace(*new DemoScenario(s)); }},
      // The demo world scripts/run.sh opens: the demo with the workspace
      // Work beside Home, the team's skills for Coder, and a newer release
      // on offer (for LUMEDA_SHELL_UPDATE_URL) whose signature is no release
      // key's, so /update ends in its refusal (POST /fake/release offers a
      // test's own instead). "Tell me a long story." is answered slowly
      // (about 12 s). Home has both voice models: the transcripts
      // are voice's ("Please list the files in this folder." first) and are
      // answered as voice's answer; uploads are kept; a /goal is met at its
      // second iteration.
      {"world", [](FakeServer& s) { world(s); }},
      // The world and a paragraph of about 300 characters ("Tell me a
      // paragraph."), for the screen test's whole scrollback.
      {"screen", [](FakeServer& s) { screenWorld(s); }},
      // Switching workspaces, agents and chats, history and skills (see
      // SwitchingScenario.h); the broken variant refuses Lab's agents and
      // choosing a chat's agent. Any file uploaded is kept as notes.txt, so a
      // switch has an attachment to drop.
      {"switching",
       [](FakeServer& s) {
         new SwitchingScenario((new DemoScenario(s))->api(), false);
         s.on("POST", "^/api/workspaces/[^/]+/attachments$", [](const LoggedRequest&) {
           return Answer::json(Json{{"attachments", Json::array({{{"id", 7},
                                                                  {"filename", "notes.txt"},
                                                                  {"contentType", "text/plain"},
                                                                  {"sizeBytes", 6}}})}});
         });
       }},
      {"switching-broken",
       [](FakeServer& s) { new SwitchingScenario((new DemoScenario(s))->api(), true); }},
      // The demo world on a server that does not take this client, and says no reason.
      {"demo-incompatible",
       [](FakeServer& s) { (new DemoScenario(s))->signIn().incompatible(std::nullopt); }},
      // The demo world whose first cookie session check says the session ended
      // (401); the next sign-in's session counts again.
      // The demo world with a line break or a bidirectional control in the
      // workspace's name and in every agent's (see hostileNames).
      {"demo-hostile", [](FakeServer& s) { hostileNames(*new DemoScenario(s)); }},
      {"demo-ended",
       [](FakeServer& s) {
         (new DemoScenario(s))
             ->signIn()
             .sessionCheckOnce(Answer::json(Json{{"error", "Not signed in."}}, 401));
       }},
      // /review: workspace Home (marker "/") with review skills and Lab
      // without a marker; an answer with findings, a short answer to the fix
      // message. The plain variant answers without a findings block.
      {"review", [](FakeServer& s) { new ReviewScenario(s, false); }},
      {"review-plain", [](FakeServer& s) { new ReviewScenario(s, true); }},
      // The demo world beside a release site that offers what POST
      // /fake/release names (see ReleaseScenario.h), "no-release" until then.
      {"release", [](FakeServer& s) { new ReleaseScenario(s); }},
      // Open questions after a turn ("Which colour?" by Coder: Red, Green with
      // a description, Blue), the continuation followed after an answer, and
      // POST /fake/door/run for approvals on demand. Variants: several
      // choices, own words, the follow refused, the Questions query held 4 s
      // (none open), and ask mode whose answer asks for "echo hello" at 2 s.
      {"demo-question",
       [](FakeServer& s) {
         new QuestionScenario(*new DemoScenario(s), s, QuestionScenario::Kind::Single);
       }},
      {"demo-question-many",
       [](FakeServer& s) { new QuestionScenario(*new DemoScenario(s), s, QuestionScenario::Kind::Many); }},
      {"demo-question-words",
       [](FakeServer& s) {
         new QuestionScenario(*new DemoScenario(s), s, QuestionScenario::Kind::OwnWords);
       }},
      {"demo-question-refused",
       [](FakeServer& s) {
         new QuestionScenario(*new DemoScenario(s), s, QuestionScenario::Kind::Single,
                              QuestionScenario::Follow::Refused);
       }},
      {"demo-question-held",
       [](FakeServer& s) {
         (new QuestionScenario(*new DemoScenario(s), s, std::nullopt))
             ->holdQuestions(std::chrono::milliseconds(4000));
       }},
      {"demo-ask",
       [](FakeServer& s) {
         auto* demo = new DemoScenario(s);
         new QuestionScenario(*demo, s, std::nullopt);
         askingTurn(*demo);
       }},
      // The sessions of a chat: after the first message three subagents, one
      // working whose log grows per query; "@Scout" opens a side conversation.
      // The down variant fails every session query once a log was asked for.
      {"sessions", [](FakeServer& s) { new SessionsScenario((new DemoScenario(s))->api()); }},
      {"sessions-down",
       [](FakeServer& s) { new SessionsScenario((new DemoScenario(s))->api(), true); }},
      // Answers that take their time, for the keys typed during a turn: a
      // chunk every 300 ms for 8 s ("turns-paced"), one chunk and the last one
      // 2 s after the interrupt request ("turns-held"); the variants hold the
      // chat start for 10 s, refuse messages posted into the running turn,
      // or hold the interrupt request for 10 s. A message posted into the
      // turn is read ("personRead") 1.5 s later.
      {"turns-paced",
       [](FakeServer& s) { new TurnsScenario(s, TurnsScenario::Flow::Paced); }},
      {"turns-held", [](FakeServer& s) { new TurnsScenario(s, TurnsScenario::Flow::Held); }},
      {"turns-held-start",
       [](FakeServer& s) {
         (new TurnsScenario(s, TurnsScenario::Flow::Paced))
             ->holdStartChat(std::chrono::milliseconds(10000));
       }},
      {"turns-refusing",
       [](FakeServer& s) {
         (new TurnsScenario(s, TurnsScenario::Flow::Paced))->refusePostDuringTurn(true);
       }},
      // The paced answer for 30 s, for tests that stop it themselves.
      {"turns-paced-long",
       [](FakeServer& s) {
         (new TurnsScenario(s, TurnsScenario::Flow::Paced))
             ->pace(std::chrono::milliseconds(300), std::chrono::milliseconds(30000));
       }},
      // About 1 MiB of answer paced over 20 s (a paragraph every 50 ms),
      // for the keys-to-screen benchmark.
      {"turns-large",
       [](FakeServer& s) {
         auto* turns = new TurnsScenario(s, TurnsScenario::Flow::Paced);
         turns->pace(std::chrono::milliseconds(50), std::chrono::milliseconds(20000));
         turns->chunkBytes(2600);
       }},
      {"turns-held-interrupt",
       [](FakeServer& s) {
         (new TurnsScenario(s, TurnsScenario::Flow::Held))
             ->holdInterrupt(std::chrono::milliseconds(10000));
       }},
      // The slash commands' world: an answer of about 3 s with links of every
      // kind, and efforts low to xhigh, xhigh refused.
      {"commands", [](FakeServer& s) { new CommandsScenario(s); }},
      // Uploads, pictures shown by answers and priced turns (see
      // PicturesScenario.h), for pasting, attaching, /copy-image and /usage.
      {"pictures", [](FakeServer& s) { new PicturesScenario(s); }},
      // Voice mode's world: both voice models, transcription answering fixed
      // texts in turn (each WAV kept in the folder LUMEDA_FAKESERVER_WAVS
      // names), speech as square waves, an answer with a said text and a
      // chime. The variants lack the transcription or the speech model,
      // refuse speech, or answer for about 6 s (with or without speech).
      {"demo-voice", [](FakeServer& s) { new VoiceScenario(s); }},
      {"demo-voice-notranscription",
       [](FakeServer& s) { new VoiceScenario(s, VoiceScenario::Flow::NoTranscription); }},
      {"demo-voice-nospeech",
       [](FakeServer& s) { new VoiceScenario(s, VoiceScenario::Flow::NoSpeech); }},
      {"demo-voice-refused",
       [](FakeServer& s) { new VoiceScenario(s, VoiceScenario::Flow::SpeechRefused); }},
      {"demo-voice-long", [](FakeServer& s) { new VoiceScenario(s, VoiceScenario::Flow::Long); }},
      {"demo-voice-long-nospeech",
       [](FakeServer& s) { new VoiceScenario(s, VoiceScenario::Flow::LongNoSpeech); }},
      // Goals on the demo world's chat, slow enough to watch and stop: a
      // follow stream answers after 1.5 s, sends its frames 0.4 s apart and
      // stays open 1.5 s more (1 s after a stop); the goal is met at
      // iteration 3. Models Judge and Big Model in Home, Lab Judge and Lab
      // Big in Lab. The variants:
      // no "following" frame, the first follow refused with 500, the first
      // stop refused, the goal unreadable after the first follow.
      {"goals", [](FakeServer& s) { goals(s, GoalsScenario::Variant::Plain); }},
      {"goals-unfollowed", [](FakeServer& s) { goals(s, GoalsScenario::Variant::NoFollowing); }},
      {"goals-follow-fails", [](FakeServer& s) { goals(s, GoalsScenario::Variant::FollowFails); }},
      {"goals-stop-refused",
       [](FakeServer& s) { goals(s, GoalsScenario::Variant::StopRefusedOnce); }},
      {"goals-unreadable", [](FakeServer& s) { goals(s, GoalsScenario::Variant::ReadRefused); }},
      // No routes: every request is logged and answered 404.
      {"empty", [](FakeServer&) {}},
      // Signing in: alice/wonderland, the token lmd_demo, the pairing code
      // ABC-DEF; LUMEDA_FAKESERVER_LOG names a file that gets every request
      // line. The variants switch on one error mode each.
      {"signin", [](FakeServer& s) { signIn(s); }},
      {"signin-oidc",
       [](FakeServer& s) {
         signIn(s).method(Answer::json(Json{{"method", "OIDC"}, {"displayName", "Keycloak"}}));
       }},
      {"signin-none",
       [](FakeServer& s) { signIn(s).method(Answer::json(Json{{"method", "NONE"}})); }},
      {"signin-incompatible",
       [](FakeServer& s) { signIn(s).incompatible("Lumeda 3 needs Lumeda Shell 2 or later."); }},
  };
  return scenarios;
}

}  // namespace

bool Scenarios::install(std::string_view name, FakeServer& server) {
  auto it = table().find(name);
  if (it == table().end()) return false;
  if (const char* log = std::getenv("LUMEDA_FAKESERVER_LOG")) server.logTo(log);
  it->second(server);
  return true;
}

std::vector<std::string> Scenarios::names() {
  std::vector<std::string> out;
  for (const auto& [name, install] : table()) out.push_back(name);
  return out;
}

}  // namespace lumeda::fake

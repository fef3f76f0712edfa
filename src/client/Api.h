#pragma once
// The typed face of the Lumeda server: one operation per GraphQL query or
// mutation and per REST call the Shell makes about workspaces, agents, chats,
// model sessions, open questions, skills, files, pictures, sound and voice.
// Answers become the server
// records; a required value the server leaves out fails with MalformedAnswer
// (never a LumedaException). Operations run on the caller's thread and may
// run on several threads at once: they share only the client and one flag.

#include <atomic>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/Json.h"
#include "client/Agent.h"
#include "client/Attachment.h"
#include "client/Chat.h"
#include "client/Compatibility.h"
#include "client/LumedaClient.h"
#include "client/Message.h"
#include "client/PersonQuestion.h"
#include "client/PersonalCoderStatus.h"
#include "client/Picture.h"
#include "client/SessionLine.h"
#include "client/SessionWriting.h"
#include "client/Skill.h"
#include "client/Subagent.h"
#include "client/VoiceSettings.h"
#include "client/Workspace.h"

namespace lumeda {

class Api {
 public:
  // The selection of every document that answers with a chat; createdAt is
  // asked for and never read.
  static constexpr std::string_view CHAT_FIELDS =
      "id workspaceId title agentId agentName lastMessageAt createdAt spentInputTokens "
      "spentOutputTokens spentCachedInputTokens mode llmSessionId reasoningEffort";
  // openedIn of a chat the Shell starts.
  static constexpr std::string_view ORIGIN = "SHELL";
  // The catalog whose skills every agent may use.
  static constexpr std::string_view BUILT_IN_SKILLS = "lumeda_skills";
  // Paged lists are asked for their first page only.
  static constexpr int32_t PAGE_SIZE = 200;

  // One GraphQL variable's value: a text becomes a string, an integer a
  // number, a flag true or false, a missing value null, a record its text
  // form as a string.
  class Var {
   public:
    Var(const char* v) : node_(std::string(v)) {}
    Var(std::string v) : node_(std::move(v)) {}
    Var(std::string_view v) : node_(std::string(v)) {}
    Var(int32_t v) : node_(v) {}
    Var(int64_t v) : node_(v) {}
    Var(bool v) : node_(v) {}
    Var(std::nullopt_t) : node_(nullptr) {}
    template <class T>
    Var(const std::optional<T>& v) : node_(v ? Var(*v).node_ : JsonNode(nullptr)) {}
    template <class T>
    requires requires(const T& r) {
      { r.toString() } -> std::convertible_to<std::string>;
    }
    Var(const T& record) : node_(record.toString()) {}

    const JsonNode& node() const { return node_; }

   private:
    JsonNode node_;
  };

  // GraphQL variables: one member per pair, in the order of the pairs.
  static JsonNode vars(std::initializer_list<std::pair<std::string_view, Var>> pairs);

  // The client lives at least as long as the Api.
  explicit Api(LumedaClient& client) : client_(client) {}
  Api(const Api&) = delete;
  Api& operator=(const Api&) = delete;

  LumedaClient& client() const { return client_; }
  // Set for the rest of the run once the server refused openedIn of a new chat.
  bool startedWithoutOrigin() const { return startedWithoutOrigin_.load(); }

  // Workspaces, agents and chats.
  std::vector<Workspace> workspaces();
  std::optional<Workspace> workspace(std::string_view id);
  std::vector<Agent> agents(std::string_view workspaceId);
  std::vector<Chat> chats(std::string_view workspaceId);
  std::optional<Chat> chat(std::string_view chatId);
  Chat startChat(std::string_view workspaceId, const std::optional<std::string>& agentId);
  Chat chooseAgent(std::string_view chatId, std::string_view agentId);
  Chat choosePersonalCoder(std::string_view chatId);
  // Never fails: any failure gives nothing.
  std::optional<PersonalCoderStatus> personalCoder();
  std::vector<std::string> efforts(std::string_view chatId);
  // No effort clears the chat's effort.
  Chat setEffort(std::string_view chatId, const std::optional<std::string>& effort);
  // `mode` by the server's name: "DEFAULT" or "PLAN".
  Chat setMode(std::string_view chatId, std::string_view mode);
  std::vector<Message> messages(std::string_view chatId);

  // REST calls. `compatibility` never fails; `me` gives nothing for a
  // refusing status; `interrupt` ignores the status.
  std::optional<Compatibility> compatibility();
  std::optional<JsonNode> me();
  // The check of a cookie sign-in: the session, or nothing when the server
  // says the sign-in has ended (401, 403). Any other refusal is a
  // LumedaException with its sentence.
  std::optional<JsonNode> signedInSession();
  void interrupt(std::string_view chatId);

  // Model sessions, questions, messages during work, skills.
  // Never fails: any failure gives nothing.
  std::optional<Subagent> session(std::string_view sessionId);
  std::vector<Subagent> subagents(std::string_view sessionId);
  std::vector<SessionLine> sessionLines(std::string_view sessionId, int32_t size);
  // Never fails: any failure gives nothing.
  std::optional<SessionWriting> sessionWriting(std::string_view sessionId);
  // Never fails: any failure gives an empty list.
  std::vector<PersonQuestion> openQuestions(std::string_view sessionId);
  void answerQuestion(std::string_view questionId, const std::vector<std::string>& chosen,
                      const std::optional<std::string>& text, bool multiple);
  void postDuringTurn(std::string_view chatId, std::string_view text);
  bool postDuringSession(std::string_view sessionId, std::string_view text);
  // The skills within the agent's reach (all workspace skills and the
  // built-in plugin skills without an agent), first of each key wins.
  std::vector<Skill> skills(std::string_view workspaceId, const std::optional<Agent>& agent);

  // Files, pictures, sound and voice.
  // A sound or a spoken text: the bytes and the content type the server named.
  struct Audio {
    std::string bytes;
    std::optional<std::string> contentType;
    bool operator==(const Audio&) const = default;
  };
  // The most bytes read of a picture from another site.
  static constexpr size_t OTHER_SITE_PICTURE_LIMIT = size_t{64} << 20;

  Attachment upload(std::string_view workspaceId, const std::filesystem::path& file);
  Attachment uploadPicture(std::string_view workspaceId, std::string_view fileName,
                           std::string_view type, std::string_view bytes);
  // A shown picture: a path on the server, an address on the server (fetched
  // with the sign-in), or an address on another site (fetched without it).
  Picture picture(std::string_view address);
  // Only from the signed-in server.
  Audio sound(std::string_view address);
  Audio speak(std::string_view workspaceId, std::string_view text);
  std::string transcribe(std::string_view workspaceId, std::string_view wav);
  VoiceSettings voiceSettings(std::string_view workspaceId);

  // Mappings from one answer object (MalformedAnswer for a missing id).
  static Workspace workspaceOf(const JsonNode& node);
  static Agent agentOf(const JsonNode& node);
  static Chat chatOf(const JsonNode& node);
  static Message messageOf(const JsonNode& node);
  static PersonalCoderStatus personalCoderOf(const JsonNode* node);
  // `llmSession` of a Session answer (nullptr or null: every field absent).
  static Subagent sessionOf(std::string_view sessionId, const JsonNode* node);
  static Subagent memberOf(const JsonNode& member, const JsonNode* session);
  static SessionLine sessionLineOf(const JsonNode& node);
  static SessionWriting sessionWritingOf(const JsonNode* node);
  static PersonQuestion questionOf(const JsonNode& node);
  // The first attachment of an upload answer; `name` and `sizeBytes` stand
  // in for what the server leaves out.
  static Attachment attachmentOf(const JsonNode& node, std::string_view name, int64_t sizeBytes);
  static VoiceSettings voiceSettingsOf(const JsonNode& node);
  // An ISO-8601 date-time with a zone offset as milliseconds since the epoch.
  static std::optional<int64_t> epochMillis(std::string_view text);
  // Whether a skill is within reach (without an agent: workspace skills and
  // built-in plugin skills).
  static bool withinReach(const Skill& skill, const std::optional<Agent>& agent);
  // The key as compared for duplicates: lower-cased by the locale-independent
  // Unicode rules.
  static std::string keyOf(std::string_view key);

 private:
  Chat mutateChat(std::string_view document, const JsonNode& variables, std::string_view root);
  Attachment kept(const Reply& reply, std::string_view name, int64_t sizeBytes);
  // The address with the server's own prefix removed.
  std::string onServer(std::string_view address) const;

  LumedaClient& client_;
  std::atomic<bool> startedWithoutOrigin_{false};
};

}  // namespace lumeda

#pragma once
// The steps that the Wayland and X11 reads share once they know the types a
// clipboard offers: the preferred picture, then files, then text.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "clipboard/Clipped.h"

namespace lumeda {

struct OfferedTypes {
  using Fetch = std::function<std::optional<std::string>(const std::string& type)>;

  // The offered types of a listing: one per line, each trimmed.
  static std::vector<std::string> listed(const std::string& text);
  // The first of the picture types that is offered, fetched; its bytes as a
  // picture of the type they show, or nothing when they are empty or no
  // picture. `tool` names the reader in a refusal of a huge picture.
  static std::optional<Clipped> picture(const std::vector<std::string>& offered,
                                        const Fetch& fetch, const std::string& tool);
  // The files of an offered URI list, or nothing when none are local files.
  static std::optional<Clipped> files(const std::vector<std::string>& offered, const Fetch& fetch);
  static bool offers(const std::vector<std::string>& offered, const std::string& type);
};

}  // namespace lumeda

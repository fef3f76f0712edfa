// Opens the microphone the way voice mode does and says what came of it:
// run alone in an empty folder, it shows where the carried sound library goes.

#include <fstream>
#include <iostream>
#include <sstream>
#include <variant>

#include "voice/Microphone.h"
#include "voice/Sound.h"

int main() {
  using namespace lumeda;
  Sound::Opened opened = Sound::microphone();
  if (auto* failure = std::get_if<std::string>(&opened)) {
    std::cout << "failure: " << *failure << "\n";
  } else {
    auto mic = std::get<std::shared_ptr<Microphone>>(opened);
    std::optional<std::string> frame = mic->read();
    std::cout << "frame: " << (frame ? frame->size() : 0) << "\n";
    mic->close();
  }
  std::ifstream maps("/proc/self/maps");
  std::stringstream all;
  all << maps.rdbuf();
  std::cout << "loaded: " << (all.str().find("liblumeda-sound") != std::string::npos ? "yes" : "no")
            << "\n";
  return 0;
}

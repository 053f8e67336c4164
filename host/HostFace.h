// The host's face: what it shows the user. The console face prints alerts on stderr and answers
// dialogs itself; a GUI face replaces it with windows.
#pragma once

#include <HostAbi.h>

#include <cstdint>
#include <memory>
#include <string>

namespace host {

class HostFace {
  public:
    virtual ~HostFace() = default;
    // Shows `text` modally with one OK button.
    virtual void Alert(const std::string& text) = 0;
    virtual bool IsModalWindowOpen() = 0;
    // Lets the user choose a folder, starting at `initialFolder`. True with `chosen` set when
    // a folder was chosen, false when cancelled.
    virtual bool ChooseFolder(const std::string& title, const std::string& initialFolder,
                              std::string& chosen) = 0;
};

// Prints alerts on stderr; no window is ever modal; the folder dialog is always cancelled.
class ConsoleFace : public HostFace {
  public:
    void Alert(const std::string& text) override;
    bool IsModalWindowOpen() override { return false; }
    bool ChooseFolder(const std::string& title, const std::string& initialFolder,
                      std::string& chosen) override;
};

// Installs `face` (the console face when none is installed); returns the previous one.
std::unique_ptr<HostFace> SetFace(std::unique_ptr<HostFace> face);
HostFace& CurrentFace();

// The version HostGetVersion reports.
constexpr std::int16_t kHostMajorVersion = 8;
constexpr std::int16_t kHostMinorVersion = 0;
void SetReportedVersion(std::int16_t major, std::int16_t minor);

}  // namespace host

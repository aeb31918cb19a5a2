#pragma once
// The numeric command channel between the game window and its movie.
//   host -> movie: CallMovie builds one invoke request (_InitGameParams for
//   code 0, ClientCallJs otherwise) and hands it to the control.
//   movie -> host: OnFlashCall requests naming JsCallClient are parsed
//   (ParseFlashCall) and carried out by DispatchClientCommand through the
//   window's ClientCommands.
// Thread: user-interface thread only (the request buffers are shared).

#include <optional>
#include <string>
#include <vector>

namespace flash {

class CShockwaveFlash;

// What the movie's JsCallClient commands do; the game window implements it.
class ClientCommands {
 public:
  virtual ~ClientCommands() = default;
  virtual void CloseNow() = 0;                 // 1, and 10 with sub-code 3
  virtual void RestartNow() = 0;               // 2, and 10 with sub-code 1
  virtual void TakeOver() = 0;                 // 3
  // 4 (type 12, show false) and 8 (type 13, show true).
  virtual void SetButtonLink(int button_type, const std::string& address, bool show) = 0;
  virtual void SetTitleText(const std::string& title) = 0;  // 6
  virtual void SendClientInfo() = 0;                        // 7
  virtual void FlashWhileMinimized() = 0;                   // 9
  virtual void LeaveFullScreenIfOn() = 0;                   // 10 with sub-code 4
  virtual void EnterFullScreenIfOff() = 0;                  // 10 with sub-code 5
};

// The request text CallMovie sends (UTF-8), for tests and CallMovie.
std::string BuildCallMovieRequest(int code, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// Builds and sends one request; failures are swallowed. With no control
// (null or not created) the request is built and nothing is sent.
void CallMovie(CShockwaveFlash* control, int code, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// The argument texts (at most 8) of a JsCallClient request; nullopt when
// the request is ignored (too long, no invoke element, another name).
std::optional<std::vector<std::string>> ParseFlashCall(const std::u16string& request);

// Carries out one command: texts[0] is the code (read like atoi).
void DispatchClientCommand(const std::vector<std::string>& texts, ClientCommands& commands);

// atoi's reading: leading blanks, optional sign, digits; no digits -> 0.
int ReadCommandCode(const std::string& text);

}  // namespace flash

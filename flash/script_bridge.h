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
  virtual void CloseNow() = 0;    // 1, and 10 with sub-code 3
  virtual void RestartNow() = 0;  // 2, and 10 with sub-code 1
  virtual void TakeOver() = 0;    // 3
  // 4 (type 12, show false) and 8 (type 13, show true).
  virtual void SetButtonLink(int button_type, const std::string& address, bool show) = 0;
  virtual void SetTitleText(const std::string& title) = 0;  // 6
  virtual void SendClientInfo() = 0;                        // 7
  virtual void FlashWhileMinimized() = 0;                   // 9
  virtual void LeaveFullScreenIfOn() = 0;                   // 10 with sub-code 4
  virtual void EnterFullScreenIfOff() = 0;                  // 10 with sub-code 5
};

// What the host tells the movie: _InitGameParams (0) once with the flash
// variables, then ClientCallJs with one of these codes.
enum class MovieCall : int {
  kInitGameParams = 0,
  kCloseRequest = 1,     // the user asks to close (the movie has taken over)
  kRightButtonDown = 2,  // x, y (screen)
  kRightButtonUp = 3,    // x, y (screen)
  kClientInfo = 5,       // network address, public address, origin
  kFunctionKey = 6,      // key index, 0 for F1
};

// The further arguments of a ClientCallJs as the movie receives them: joined
// with commas, cut to 63 bytes (never inside a UTF-8 character), then split
// at commas — runs of commas are one separator and empty pieces vanish —
// keeping at most 8. So an argument holding a comma arrives as two.
std::vector<std::string> FormatMovieArguments(const std::vector<std::string>& args);

// The request text CallMovie sends (UTF-8). kInitGameParams carries
// args[0] (or nothing) as it stands, as its one argument.
std::string BuildCallMovieRequest(MovieCall call, const std::vector<std::string>& args = {});

// Builds and sends one request; failures are swallowed. With no control
// (null or not created) the request is built and nothing is sent.
void CallMovie(CShockwaveFlash* control, MovieCall call, const std::vector<std::string>& args = {});

// The argument texts (at most 8) of a JsCallClient request; nullopt when
// the request is ignored (too long, no invoke element, another name).
std::optional<std::vector<std::string>> ParseFlashCall(const std::u16string& request);

// Carries out one command: texts[0] is the code (read like atoi).
void DispatchClientCommand(const std::vector<std::string>& texts, ClientCommands& commands);

// atoi's reading: leading blanks, optional sign, digits; no digits -> 0.
int ReadCommandCode(const std::string& text);

}  // namespace flash

#pragma once
// A player that records what its control tells it, installed as the player
// factory for the life of a FakePlayerFactory; and an owner dialog that
// records the events of its movie controls.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "flash/player_peer.h"
#include "flash/shockwave_flash.h"
#include "platform/dialog.h"
#include "platform/headless/session.h"

namespace flash_test {

using Bytes = std::vector<uint8_t>;

struct PlayerCall {
  std::string name;
  std::vector<std::string> args;
  bool operator==(const PlayerCall&) const = default;
};

class FakePlayer : public flash::PlayerPeer {
 public:
  explicit FakePlayer(flash::PlayerEvents events, int* alive)
      : events(std::move(events)), alive_(alive) {
    ++*alive_;
  }
  ~FakePlayer() override {
    running_call_ = false;
    --*alive_;
  }

  void SetGeometry(const platform::CRect& rect) override { geometry = rect; }
  void SetVisible(bool on) override { visible = on; }
  void LoadMovie(Bytes movie) override { movies.push_back(std::move(movie)); }
  void Play() override { playing = true; }
  void Stop() override { playing = false; }
  bool IsPlaying() override { return playing; }
  bool CallFunction(const std::string& name, const std::vector<std::string>& args,
                    std::string* result) override {
    calls.push_back({name, args});
    if (during_call) {
      running_call_ = true;
      // Runs the movie's side of the call: it may report events (and its
      // owner may call again, or destroy the control) before the call ends.
      auto hook = during_call;
      hook(*this);
      // Touches the player after its events: this must still be alive.
      running_call_ = false;
    }
    if (result) *result = answer;
    return call_result;
  }
  void ClearCaches() override { ++cache_clears; }
  void SetColorKey(std::optional<platform::Color> key) override { color_keys.push_back(key); }

  flash::PlayerEvents events;
  platform::CRect geometry;
  bool visible = false;
  std::vector<Bytes> movies;
  bool playing = false;
  std::vector<PlayerCall> calls;
  std::function<void(FakePlayer&)> during_call;
  bool call_result = true;
  std::string answer;
  int cache_clears = 0;
  std::vector<std::optional<platform::Color>> color_keys;  // every SetColorKey

 private:
  bool running_call_ = false;
  int* alive_;
};

// Installs a factory that makes FakePlayers (or none, when `fail`); puts
// the previous factory back on destruction.
class FakePlayerFactory {
 public:
  explicit FakePlayerFactory(bool fail = false) {
    previous_ = flash::SetPlayerFactory(
        [this, fail](platform::CDialog& owner,
                     flash::PlayerEvents events) -> std::unique_ptr<flash::PlayerPeer> {
          ++requests;
          owners.push_back(&owner);
          if (fail) return nullptr;
          auto player = std::make_unique<FakePlayer>(std::move(events), &alive);
          last = player.get();
          return player;
        });
  }
  ~FakePlayerFactory() { flash::SetPlayerFactory(std::move(previous_)); }
  FakePlayerFactory(const FakePlayerFactory&) = delete;
  FakePlayerFactory& operator=(const FakePlayerFactory&) = delete;

  int requests = 0;
  int alive = 0;  // players not yet destroyed
  std::vector<platform::CDialog*> owners;
  FakePlayer* last = nullptr;  // the newest player made

 private:
  flash::PlayerFactory previous_;
};

// A dialog that owns movie controls and writes their events into a log.
class OwnerDialog : public platform::CDialog, public flash::FlashEventSink {
 public:
  void OnFlashCall(int control_id, const std::u16string& request) override {
    flash_calls.emplace_back(control_id, request);
    if (on_flash_call) on_flash_call(control_id, request);
  }
  void OnFSCommand(int control_id, const std::string& command, const std::string& args) override {
    fs_commands.push_back({control_id, command, args});
  }

  struct FsCommand {
    int id;
    std::string command;
    std::string args;
    bool operator==(const FsCommand&) const = default;
  };
  std::vector<std::pair<int, std::u16string>> flash_calls;
  std::vector<FsCommand> fs_commands;
  std::function<void(int, const std::u16string&)> on_flash_call;
};

inline Bytes MovieBytes(size_t size) {
  Bytes movie(size);
  for (size_t i = 0; i < size; ++i) movie[i] = static_cast<uint8_t>((i * 131 + i / 251) & 0xFF);
  return movie;
}

}  // namespace flash_test

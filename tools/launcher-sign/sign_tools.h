#pragma once
// The operator's signing tools for published launchers:
//   launcher-keygen --public FILE --secret FILE
//     makes an Ed25519 key pair: the secret key (128 hex digits, file mode
//     0600) signs launchers and stays with the operator; the public key (64
//     hex digits) goes into cg.txt as `updatePublicKey`, which is printed.
//     Existing files are not overwritten.
//   launcher-sign --secret FILE --file PROGRAM [--output PROGRAM.sig] [--no-key-check]
//     writes the detached signature (64 raw bytes) that the update server
//     publishes beside the program as "<exeUrl>.sig". PROGRAM's own
//     updatePublicKey must be the secret key's public half unless
//     --no-key-check is given.

#include <iosfwd>

namespace launcher_sign {

// Exit status: 0 done, 1 failed, 2 usage error.
int RunKeygen(int argc, const char* const* argv, std::ostream& out, std::ostream& err);
int RunSign(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

}  // namespace launcher_sign

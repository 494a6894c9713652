// halvo-pos-sign: release keys and package signatures.
//   halvo-pos-sign keygen SECRET_FILE PUBLIC_FILE
//   halvo-pos-sign pubkey PUBLIC_FILE            prints the public key setting
//   halvo-pos-sign sign SECRET_FILE PACKAGE [--prehash] [--comment TEXT]
//                                                prints the signature as a manifest carries it
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "update/signing.hpp"

using namespace halvo_pos::update;

namespace {

bool read_file(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  out = s.str();
  return true;
}

int usage() {
  std::fprintf(stderr,
               "usage: halvo-pos-sign keygen SECRET_FILE PUBLIC_FILE\n"
               "       halvo-pos-sign pubkey PUBLIC_FILE\n"
               "       halvo-pos-sign sign SECRET_FILE PACKAGE [--prehash] [--comment TEXT]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return usage();
  const std::string verb = argv[1];
  if (verb == "keygen" && argc == 4) {
    const auto keys = generate_keys();
    // The umask of 077 is in force only while the secret file is opened, so a newly created secret
    // file is readable and writable by its owner alone. The old mask is restored before the public
    // file is opened, so that file gets the usual permissions.
    const mode_t old = umask(077);
    std::ofstream secret(argv[2], std::ios::binary | std::ios::trunc);
    umask(old);
    std::ofstream pub(argv[3], std::ios::binary | std::ios::trunc);
    secret << keys.secret;
    pub << keys.public_key;
    // Both streams are checked only after both writes, so a failure on either gives status 1.
    return secret && pub ? 0 : 1;
  }
  if (verb == "pubkey" && argc == 3) {
    std::string text;
    if (!read_file(argv[2], text)) return 1;
    // Prints the Base64 of the whole public key file, which is the form read_public_key takes.
    std::cout << public_key_setting(text) << "\n";
    return 0;
  }
  if (verb == "sign" && argc >= 4) {
    bool prehash = false;
    std::string comment = "halvo-pos release";
    // Options begin after PACKAGE. "--comment" consumes the next argument, and a trailing
    // "--comment" or any unknown option falls through to usage.
    for (int i = 4; i < argc; ++i) {
      const std::string arg = argv[i];
      if (arg == "--prehash") prehash = true;
      else if (arg == "--comment" && i + 1 < argc) comment = argv[++i];
      else return usage();
    }
    std::string secret;
    if (!read_file(argv[2], secret)) {
      std::fprintf(stderr, "halvo-pos-sign: cannot read %s\n", argv[2]);
      return 1;
    }
    auto signature = sign_file(secret, argv[3], prehash, comment);
    if (!signature) {
      std::fprintf(stderr, "halvo-pos-sign: %s\n", signature.error().c_str());
      return 1;
    }
    // The four-line signature file text is Base64-encoded once more, which is the form verify_file
    // decodes from a manifest.
    std::cout << to_base64(*signature) << "\n";
    return 0;
  }
  return usage();
}

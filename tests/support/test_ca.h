#pragma once
// A certificate authority made at start-up with OpenSSL (EC P-256, SHA-256) and a server
// certificate it signed for the address 127.0.0.1 only (not the name localhost). The CA's PEM is written to a
// temporary file (removed with the object) that a client can trust.
#include <string>

namespace velqo::test {

class TestCa {
 public:
  explicit TestCa(const std::string& name = "velqo test CA");
  ~TestCa();
  TestCa(const TestCa&) = delete;
  TestCa& operator=(const TestCa&) = delete;

  const std::string& caPem() const { return caPem_; }
  const std::string& caFile() const { return caFile_; }
  const std::string& serverCertPem() const { return certPem_; }
  const std::string& serverKeyPem() const { return keyPem_; }

 private:
  std::string caPem_, certPem_, keyPem_, caFile_;
};

}  // namespace velqo::test

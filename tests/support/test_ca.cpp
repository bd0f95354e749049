/*
 * Makes two P-256 keys and two certificates in the constructor, a self-signed CA and a server
 * certificate signed by it, and keeps them as PEM strings. The CA comes first, because the server
 * certificate takes its issuer name and key identifier from it. The CA's PEM also goes to a
 * temporary file, which the destructor deletes. A failed Check throws std::runtime_error with the
 * step's name.
 */
#include "support/test_ca.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <stdexcept>

namespace velqo::test {

namespace {

// One deleter serves all three OpenSSL types, the overload being picked by pointer type.
struct Free {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
  void operator()(X509* p) const { X509_free(p); }
  void operator()(BIO* p) const { BIO_free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Free>;
using Cert = std::unique_ptr<X509, Free>;

void Check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("TestCa: ") + what);
}

// Writes the certificate when cert is given, otherwise the private key, unencrypted since no
// cipher is passed. The BIO owns the bytes behind data, so they are copied into the string before
// it is freed.
std::string ToPem(X509* cert, EVP_PKEY* key) {
  std::unique_ptr<BIO, Free> bio(BIO_new(BIO_s_mem()));
  Check(cert ? PEM_write_bio_X509(bio.get(), cert)
             : PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr),
        "PEM");
  char* data = nullptr;
  const long n = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, size_t(n));
}

// The context names issuer and subject because some values are computed from them: "hash" reads
// the subject's public key, and "keyid" the issuer's key identifier. X509_add_ext stores a copy,
// so ext is still freed here.
void AddExt(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  Check(ext != nullptr, "extension");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

Cert MakeCert(EVP_PKEY* key, const std::string& cn, X509* issuer, EVP_PKEY* issuerKey, long serial) {
  Cert cert(X509_new());
  // The field counts from zero, so 2 means X.509 v3, the version that allows extensions.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
  // Starting an hour back tolerates small clock differences.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 7 * 86400);
  X509_set_pubkey(cert.get(), key);
  X509_NAME_add_entry_by_txt(X509_get_subject_name(cert.get()), "CN", MBSTRING_UTF8,
                             reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1, 0);
  // Without an issuer the certificate is its own signer, so issuerKey must then be the private
  // half of key.
  X509* signer = issuer ? issuer : cert.get();
  X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
  AddExt(cert.get(), signer, NID_subject_key_identifier, "hash");
  if (issuer) {
    AddExt(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
    AddExt(cert.get(), signer, NID_key_usage, "critical,digitalSignature");
    AddExt(cert.get(), signer, NID_ext_key_usage, "serverAuth");
    AddExt(cert.get(), signer, NID_subject_alt_name, "IP:127.0.0.1");
    AddExt(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
  } else {
    AddExt(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
    AddExt(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  }
  Check(X509_sign(cert.get(), issuerKey, EVP_sha256()) > 0, "sign");
  return cert;
}

}  // namespace

TestCa::TestCa(const std::string& name) {
  Key caKey(EVP_EC_gen("P-256"));
  Key serverKey(EVP_EC_gen("P-256"));
  Check(caKey && serverKey, "key generation");
  Cert ca = MakeCert(caKey.get(), name, nullptr, caKey.get(), 1);
  Cert server = MakeCert(serverKey.get(), "127.0.0.1", ca.get(), caKey.get(), 2);
  caPem_ = ToPem(ca.get(), nullptr);
  certPem_ = ToPem(server.get(), nullptr);
  keyPem_ = ToPem(nullptr, serverKey.get());
  // mkstemp replaces the X's in place, so this must be a writable array.
  char path[] = "/tmp/velqo-test-ca-XXXXXX";
  const int fd = mkstemp(path);
  Check(fd >= 0, "temporary file");
  close(fd);
  caFile_ = path;
  std::ofstream(caFile_, std::ios::binary) << caPem_;
}

TestCa::~TestCa() { std::remove(caFile_.c_str()); }

}  // namespace velqo::test

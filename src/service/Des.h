#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <stdexcept>

// DES (FIPS 46-3) in electronic-codebook mode, and the text layer that turns
// the remembered password into the hex text kept in the settings. Every call
// builds and wipes its own key schedule, so calls may run on any thread.
namespace pemvaro::des {

class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One 8-byte block with an 8-byte key (parity bits ignored).
void encryptBlock(const unsigned char key[8], const unsigned char in[8], unsigned char out[8]);
void decryptBlock(const unsigned char key[8], const unsigned char in[8], unsigned char out[8]);

// Texts are bytes of the system code page; the key's first 8 bytes are used,
// a shorter key is padded with NUL bytes.
QByteArray EncryptText(QByteArrayView text, QByteArrayView key); // throws Error
QByteArray DecryptText(QByteArrayView data, QByteArrayView key);
QByteArray EncryptToHex(QByteArrayView text, QByteArrayView key); // throws Error
QByteArray DecryptFromHex(QByteArrayView hex, QByteArrayView key); // throws Error
int HexValue(QByteArrayView text); // throws Error

} // namespace pemvaro::des

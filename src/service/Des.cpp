#include "Des.h"
// Placeholder: the cipher is being written.
namespace pemvaro::des {
void encryptBlock(const unsigned char*, const unsigned char*, unsigned char*) {}
void decryptBlock(const unsigned char*, const unsigned char*, unsigned char*) {}
QByteArray EncryptText(QByteArrayView, QByteArrayView) { return {}; }
QByteArray DecryptText(QByteArrayView, QByteArrayView) { return {}; }
QByteArray EncryptToHex(QByteArrayView, QByteArrayView) { return {}; }
QByteArray DecryptFromHex(QByteArrayView, QByteArrayView) { return {}; }
int HexValue(QByteArrayView) { return 0; }
}

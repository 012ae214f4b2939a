#include "RequestChannel.h"
// Placeholder: the channel is being written. Every request fails.
#include <QMetaObject>
#include <QPointer>
namespace pemvaro {
struct RequestChannel::Impl {};
RequestChannel::RequestChannel(QObject* parent) : RequestChannel(ChannelLimits{}, parent) {}
RequestChannel::RequestChannel(const ChannelLimits&, QObject* parent) : QObject(parent), d(std::make_unique<Impl>()) {}
RequestChannel::~RequestChannel() = default;
void RequestChannel::RequestText(const QByteArray&, const QObject* context, Callback done)
{
    QMetaObject::invokeMethod(const_cast<QObject*>(context), [done = std::move(done)] { done(RequestResult{}); }, Qt::QueuedConnection);
}
int RequestChannel::pending() const { return 0; }
}

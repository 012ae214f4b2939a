// The one way a window sends to the service and takes the outcome.
#include "StandardMessages.h"
#include "TForm1.h"
#include "service/RequestChannel.h"

using pemvaro::app::OnFailure;
using pemvaro::app::SendSteps;

void TForm1::sendRequest(const QByteArray& address, OnFailure onFailure,
    std::function<void(const QString& answer)> onAnswer, SendSteps steps)
{
    // onAnswer and steps are moved into the callback, because it runs only after sendRequest() has
    // returned.
    IdHTTP1->RequestText(address, this,
        [this, onFailure, onAnswer = std::move(onAnswer), steps = std::move(steps)](
            const pemvaro::RequestResult& result) {
            takeOutcome(
                result, onFailure,
                [&] {
                    // Called only on a successful result, and only when settle has not dropped the
                    // outcome.
                    if (onAnswer) onAnswer(result.text);
                },
                steps);
        });
}

void TForm1::takeOutcome(const pemvaro::RequestResult& result, OnFailure onFailure,
    const std::function<void()>& onAnswer, const SendSteps& steps)
{
    pemvaro::guarded([&] {
        const auto restore = [&] {
            if (steps.restore) steps.restore();
        };
        try {
            // An absent settle counts as true. A false one drops the outcome entirely: no message
            // and no answer.
            if (!steps.settle || steps.settle()) {
                if (!result.ok) {
                    if (onFailure == OnFailure::ShowNetworkFailure)
                        pemvaro::showNetworkFailure(
                            steps.failureOwner ? steps.failureOwner.data() : static_cast<QWidget*>(this));
                } else if (onAnswer) {
                    onAnswer();
                }
            }
        } catch (...) {
            // Given back before the standard error box shows the failure.
            restore();
            // Restores before rethrowing, so the button is given back before the standard error
            // box appears. Together with the restore() below, restore runs exactly once on every
            // path.
            throw;
        }
        // Also reached when settle dropped the outcome or the failure was silent.
        restore();
    });
}

#pragma once

// The bridge question as a window: a plain question dialog with the host's bridgeable adapters to
// choose from. It opens without a nested event loop; the answer arrives through its signal.
// Without a display the question is only written out.

#include <cstdio>

#include <QPointer>
#include <QWidget>

#include "app/runtime/bridge_prompt.h"

namespace qb {

class BridgePromptDialog final : public BridgePrompt {
public:
    // The dialog is modal to the whole app and, when given, centred over `parent`.
    explicit BridgePromptDialog(QWidget* parent = nullptr);

    QCoro::Task<std::optional<std::size_t>> ask(BridgeQuestion question) override;

private:
    QPointer<QWidget> parent_;
};

// The bridge question where no window can be shown: it is written to `stream` (the standard error
// in the app) with the adapters there are, and nothing is switched.
class PrintedBridgePrompt final : public BridgePrompt {
public:
    explicit PrintedBridgePrompt(std::FILE* stream) : stream_(stream) {}

    QCoro::Task<std::optional<std::size_t>> ask(BridgeQuestion question) override;

private:
    std::FILE* stream_;
};

} // namespace qb

#pragma once

// The bridge question as a window: a plain question dialog with the host's bridgeable adapters to
// choose from. It opens without a nested event loop; the answer arrives through its signal.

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

} // namespace qb

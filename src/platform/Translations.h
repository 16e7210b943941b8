#pragma once

/// Qt's own texts in Persian: the standard buttons of message boxes (بله/خیر/تأیید), the file
/// dialogs and the text fields' context menus. The translations come from the system's Qt
/// (Debian: qt6-translations-l10n); their layout-direction entry also turns the application's
/// default direction right to left.
namespace Translations {

/// Installs Qt's Persian translations on the running application once. Returns false when the
/// system has none (the texts then stay English; nothing else changes).
bool LoadQtPersian();

} // namespace Translations

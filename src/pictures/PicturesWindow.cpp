#include "pictures/PicturesWindow.h"

#include "widgets/DatasetGrid.h"
#include "data/DatabaseError.h"
#include "data/DataModule.h"
#include "pictures/BoundedDecode.h"
#include "pictures/ContactSheet.h"
#include "pictures/PicturePrinting.h"
#include "pictures/PictureFile.h"
#include "pictures/PictureMenu.h"
#include "pictures/PictureStorageKind.h"
#include "pictures/PreviewMaker.h"
#include "pictures/PictureRecords.h"
#include "pictures/PictureView.h"
#include "pictures/PictureEditor.h"
#include "pictures/FullScreenWindow.h"
#include "pictures/GalleryWindow.h"
#include "platform/Keyboard.h"
#include "platform/MessageBoxes.h"
#include "platform/SpeedButton.h"
#include "platform/Text.h"
#include "shell/StartValues.h"

#include <QAction>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QInputDialog>
#include <QMimeData>
#include <QProgressDialog>
#include <QUrl>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTimer>
#include <QVBoxLayout>

#include <exception>
#include <stdexcept>

PicturesWindow* picturesWindow = nullptr;

namespace {
/// A number in Persian digits.
QString persianNumber(int n)
{
    QString text = QString::number(n);
    for (QChar& c : text)
        if (c.isDigit())
            c = QChar(0x06F0 + c.digitValue());
    return text;
}

QString reasonText(PictureFile::Failure failure)
{
    switch (failure) {
    case PictureFile::Failure::CannotRead:
        return QStringLiteral("فايل خوانده نشد");
    case PictureFile::Failure::TooLarge:
        return QStringLiteral("تصوير بيش از حد بزرگ است");
    case PictureFile::Failure::NotAPicture:
    case PictureFile::Failure::None:
        break;
    }
    return QStringLiteral("فايل تصوير نيست يا خراب است");
}

/// The local files among dropped URLs.
QStringList localFiles(const QMimeData* mime)
{
    QStringList files;
    if (!mime || !mime->hasUrls())
        return files;
    for (const QUrl& url : mime->urls())
        if (url.isLocalFile())
            files << url.toLocalFile();
    return files;
}
} // namespace

PicturesWindow::PicturesWindow(DataModule& database, QWidget* parent)
    : ProgramWindow(parent)
    , previewMaker(new PreviewMaker(this))
    , previewStatus(new QLabel(this))
    , searchLabel(new QLabel(QStringLiteral("جستجو:"), this))
    , searchEdit(new QLineEdit(this))
    , recordGrid(new DatasetGrid(this))
    , previewFrame(new QGroupBox(this))
    , preview(new PictureView(previewFrame))
    , pictureMenu(newPictureMenu(this, preview))
    , saveAsFileAction(pictureMenu->actions().at(0))
    , menuSeparator(pictureMenu->actions().at(1))
    , fullScreenAction(pictureMenu->actions().at(2))
    , newPictureButton(NewSpeedButton(this, "newPictureButton", "image-plus", QStringLiteral("عکس جديد")))
    , editPictureButton(NewSpeedButton(this, "editPictureButton", "square-pen", QStringLiteral("اصلاح عکس")))
    , deletePictureButton(NewSpeedButton(this, "deletePictureButton", "trash-2", QStringLiteral("حذف عکس")))
    , galleryButton(NewSpeedButton(this, "galleryButton", "images", QStringLiteral("گالري")))
    , backButton(NewSpeedButton(this, "backButton", "undo-2", QStringLiteral("بازگشت")))
    , addSeveralAction(new QAction(QStringLiteral("افزودن چند عکس"), this))
    , contactSheet(new ContactSheet(database, this))
    , contactSheetAction(new QAction(ProgramIcon(QStringLiteral("layout-grid")), QStringLiteral("تصاوير کوچک"), this))
    , printPicturesAction(new QAction(QStringLiteral("چاپ عکس..."), this))
    , printSheetAction(new QAction(QStringLiteral("چاپ برگه تصاوير کوچک..."), this))
    , contactSheetButton(new QToolButton(this))
    , printButton(new QToolButton(this))
    , m_database(database)
{
    setObjectName(QStringLiteral("picturesWindow"));
    setWindowTitle(QStringLiteral("مديريت عکس"));
    SetNoBorderIcons();
    SetClientSize(947, 428);

    searchLabel->setObjectName(QStringLiteral("searchLabel"));
    searchEdit->setObjectName(QStringLiteral("searchEdit"));
    searchEdit->setFixedWidth(633);
    searchLabel->setBuddy(searchEdit);

    recordGrid->setObjectName(QStringLiteral("recordGrid"));
    recordGrid->setFixedSize(529, 325);
    recordGrid->SetColumns({{QStringLiteral("DDate"), QStringLiteral("تاريخ"), 103},
                            {QStringLiteral("Description"), QStringLiteral("توضيحات"), 398}});
    recordGrid->SetTitleStyle(font());

    previewFrame->setObjectName(QStringLiteral("previewFrame"));
    // As high as the grid beside it, the preview in its middle.
    previewFrame->setFixedSize(361 + 16, 325);
    preview->setObjectName(QStringLiteral("preview"));
    preview->setFixedSize(361, 310);
    // A hidden preview (empty list) leaves an empty frame.
    QSizePolicy policy = preview->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    preview->setSizePolicy(policy);
    auto* frame = new QVBoxLayout(previewFrame);
    frame->setContentsMargins(0, 0, 0, 0);
    frame->addWidget(preview, 0, Qt::AlignCenter);
    previewStatus->setObjectName(QStringLiteral("previewStatus"));
    previewStatus->setForegroundRole(QPalette::PlaceholderText);
    // Its line is kept while it is hidden, so the window does not change size when it shows.
    QSizePolicy statusPolicy = previewStatus->sizePolicy();
    statusPolicy.setRetainSizeWhenHidden(true);
    previewStatus->setSizePolicy(statusPolicy);
    previewStatus->hide();
    connect(previewMaker, &PreviewMaker::progress, this, [this](int done, int total) {
        previewStatus->setText(
            QStringLiteral("ساختن پيش نمايش عکس ها: %1 از %2").arg(persianNumber(done), persianNumber(total)));
        previewStatus->show();
    });
    // The pass stops with the program, after the picture it is at.
    connect(qApp, &QCoreApplication::aboutToQuit, previewMaker, &PreviewMaker::stop);
    connect(previewMaker, &PreviewMaker::finished, this, [this](int made) {
        previewStatus->hide();
        // The record shown may have got its preview meanwhile; what is shown stays.
        Q_UNUSED(made);
    });

    // In a right-to-left window the first item of a row is on the right.
    auto* top = new QHBoxLayout;
    top->setSpacing(2);
    top->addWidget(searchLabel);
    top->addSpacing(4);
    top->addWidget(searchEdit);
    top->addSpacing(10);
    for (QToolButton* button : {newPictureButton, editPictureButton, deletePictureButton, galleryButton, backButton})
        top->addWidget(button);
    top->addStretch(1);
    auto* body = new QHBoxLayout;
    body->setSpacing(12);
    body->addWidget(recordGrid, 0, Qt::AlignTop);
    body->addWidget(previewFrame, 0, Qt::AlignTop);
    body->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    // The status line of the previews made in the background sits right under the list and the
    // preview, in what is otherwise the window's bottom margin.
    layout->setContentsMargins(12, 26, 12, 4);
    layout->setSpacing(16);
    layout->addLayout(top);
    auto* bodyAndStatus = new QVBoxLayout;
    bodyAndStatus->setSpacing(2);
    bodyAndStatus->addLayout(body);
    previewStatus->setFixedHeight(18);
    bodyAndStatus->addWidget(previewStatus);
    layout->addLayout(bodyAndStatus);
    layout->addStretch(1);

    // Tab leaves the grid for the search box, as the tab order says, rather than moving from
    // cell to cell of the selected row.
    recordGrid->setTabKeyNavigation(false);
    setTabOrder(recordGrid, searchEdit);
    setTabOrder(searchEdit, preview);
    setTabOrder(preview, newPictureButton);
    setTabOrder(newPictureButton, editPictureButton);
    setTabOrder(editPictureButton, deletePictureButton);
    setTabOrder(deletePictureButton, galleryButton);
    setTabOrder(galleryButton, backButton);
    recordGrid->setFocus();

    // The search is typed in Persian.
    SwitchKeyboardOnFocus(searchEdit, Typing::Persian);
    searchEdit->installEventFilter(this);
    recordGrid->installEventFilter(this);
    connect(recordGrid, &QAbstractItemView::clicked, this, &PicturesWindow::recordClicked);
    connect(backButton, &QToolButton::clicked, this, &PicturesWindow::goBack);
    connect(newPictureButton, &QToolButton::clicked, this, &PicturesWindow::newPicture);
    connect(editPictureButton, &QToolButton::clicked, this, &PicturesWindow::editPicture);
    connect(deletePictureButton, &QToolButton::clicked, this, &PicturesWindow::deletePicture);
    connect(galleryButton, &QToolButton::clicked, this, &PicturesWindow::showGallery);
    connect(saveAsFileAction, &QAction::triggered, this, &PicturesWindow::saveAsFile);
    connect(fullScreenAction, &QAction::triggered, this, &PicturesWindow::showFullScreen);
    addSeveralAction->setObjectName(QStringLiteral("addSeveralAction"));
    recordGrid->addAction(addSeveralAction);
    recordGrid->setContextMenuPolicy(Qt::ActionsContextMenu);
    connect(addSeveralAction, &QAction::triggered, this, &PicturesWindow::addSeveralPictures);

    // The contact sheet takes the list's place; the list keeps its room in the layout meanwhile.
    QSizePolicy gridPolicy = recordGrid->sizePolicy();
    gridPolicy.setRetainSizeWhenHidden(true);
    recordGrid->setSizePolicy(gridPolicy);
    contactSheet->hide();
    contactSheetAction->setObjectName(QStringLiteral("contactSheetAction"));
    contactSheetAction->setCheckable(true);
    printPicturesAction->setObjectName(QStringLiteral("printPicturesAction"));
    printPicturesAction->setShortcut(QKeySequence::Print);
    printSheetAction->setObjectName(QStringLiteral("printSheetAction"));
    for (QToolButton* button : {contactSheetButton, printButton}) {
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setAutoRaise(true);
        button->setIconSize(QSize(18, 18));
        QFont small = button->font();
        small.setPixelSize(13);
        button->setFont(small);
    }
    contactSheetButton->setObjectName(QStringLiteral("contactSheetButton"));
    contactSheetButton->setDefaultAction(contactSheetAction);
    printButton->setObjectName(QStringLiteral("printButton"));
    printButton->setIcon(ProgramIcon(QStringLiteral("printer")));
    printButton->setText(QStringLiteral("چاپ"));
    printButton->setPopupMode(QToolButton::InstantPopup);
    auto* printMenu = new QMenu(printButton);
    printMenu->addAction(printPicturesAction);
    printMenu->addAction(printSheetAction);
    printButton->setMenu(printMenu);
    addAction(printPicturesAction);
    contactSheet->addAction(printPicturesAction);
    contactSheet->addAction(printSheetAction);
    contactSheet->setContextMenuPolicy(Qt::ActionsContextMenu);
    connect(contactSheetAction, &QAction::toggled, this, &PicturesWindow::showContactSheet);
    connect(printPicturesAction, &QAction::triggered, this, &PicturesWindow::printPictures);
    connect(printSheetAction, &QAction::triggered, this, &PicturesWindow::printContactSheet);
    connect(contactSheet, &ContactSheet::openRequested, this, &PicturesWindow::showFullScreen);

    // Picture files dropped from a file manager are added as several pictures.
    setAcceptDrops(true);
    choosePictureFiles = [this] { return askForPictureFiles(); };
    askDescription = [this] { return askForDescription(); };
}

bool PicturesWindow::showForCustomer(int64_t customer, const QString& caption)
{
    customerId = customer;
    setWindowTitle(caption);
    m_changed = false;
    ShowModal();
    return m_changed;
}

void PicturesWindow::activated()
{
    reload();
    makeMissingPreviews();
}

void PicturesWindow::makeMissingPreviews()
{
    previewMaker->start(m_database.ConnectionName());
}

PicturesWindow::PreviewHold::PreviewHold(PicturesWindow* form)
    : form(form)
{
    ++form->m_previewHeld;
}

PicturesWindow::PreviewHold::~PreviewHold()
{
    --form->m_previewHeld;
}

Dataset* PicturesWindow::records()
{
    // Made on the data module's connection when first needed: the windows are made before the
    // database is opened.
    if (!m_records || m_recordsConnection != m_database.ConnectionName()) {
        recordGrid->SetDataset(nullptr);
        contactSheet->setDataset(nullptr);
        delete m_records;
        m_recordsConnection = m_database.ConnectionName();
        m_records = new Dataset(QStringLiteral("Query_imageinfo"), m_recordsConnection, this);
        // The grid and the preview follow every reload, search and move of the list.
        recordGrid->SetDataset(m_records);
        contactSheet->setDataset(m_records);
        connect(m_records, &Dataset::CurrentRowChanged, this, &PicturesWindow::followCurrentRow);
        connect(m_records, &Dataset::Reset, this, &PicturesWindow::followCurrentRow);
    }
    return m_records;
}

void PicturesWindow::loadList()
{
    // The pictures may have changed meanwhile (here or on another workstation).
    contactSheet->forgetThumbnails();
    PictureRecords(m_database).loadList(*records(), customerId);
}

void PicturesWindow::reload()
{
    {
        const PreviewHold hold(this);
        try {
            loadList();
        } catch (const DatabaseError& error) {
            // A list that could not be read is not an empty list: it says so, and shows no picture.
            hidePreview();
            m_database.ShowStatementFailure(error);
            return;
        }
    }
    showSelectedPicture();
}

void PicturesWindow::hidePreview()
{
    preview->clear();
    preview->hide();
    m_previewRecord = -1;
}

PictureView::BlobSource PicturesWindow::blobSource(qint64 recordId)
{
    DataModule* database = &m_database;
    return [database, recordId]() -> std::optional<QByteArray> {
        try {
            return PictureRecords(*database).picture(recordId);
        } catch (const std::exception&) {
            return std::nullopt;
        }
    };
}

void PicturesWindow::showSelectedPicture()
{
    Dataset* list = records();
    if (list->IsEmpty()) {
        hidePreview();
        return;
    }
    preview->show();
    shownRecordId = list->FieldInt(QStringLiteral("id"));
    m_previewRecord = shownRecordId;
    // Loaded fitted, so a kept JPEG is decoded only as large as the preview shows it. A record
    // without a stored picture, or with a damaged one, shows none: the preview never keeps the
    // picture of another record, which "save as file" would then write.
    // A stored picture that cannot be shown (damaged, or over the decoding bounds) says so in the
    // preview itself.
    // The stored preview is painted at once; the picture itself is read only when more pixels are
    // shown than the preview holds, or the whole picture is asked for.
    PictureRecords store(m_database);
    if (const std::optional<PictureRecords::Preview> stored = store.previewOf(shownRecordId)) {
        if (preview->loadFromPreview(stored->jpeg, stored->wholeSize, blobSource(shownRecordId),
                                     PictureView::LoadZoom::FitWidthThenHeight))
            return;
    }
    const std::optional<QByteArray> blob = store.picture(shownRecordId);
    if (!blob)
        preview->clear();
    else if (!preview->loadFromBlob(*blob, PictureView::LoadZoom::FitWidthThenHeight))
        preview->showNotice(QStringLiteral("خطا در باز کردن فايل تصوير"));
}

bool PicturesWindow::showCurrentRecord()
{
    Dataset* list = records();
    if (list->IsEmpty() || preview->isHidden() || m_previewRecord != list->FieldInt(QStringLiteral("id")))
        showSelectedPicture();
    return !list->IsEmpty() && preview->hasPicture();
}

void PicturesWindow::followCurrentRow()
{
    if (m_previewHeld > 0 || m_gridKeyDown || !isVisible())
        return;
    showCurrentRecord();
}

void PicturesWindow::moveTo(int position)
{
    try {
        records()->SetRecNo(position);
    } catch (const std::out_of_range&) {
        // The row is gone (the last one was deleted): the first row stays current.
    }
}

void PicturesWindow::search()
{
    {
        // The preview waits while the search tries its statements one after the other, and
        // shows the result that stays.
        const PreviewHold hold(this);
        try {
            PictureRecords(m_database).search(*records(), customerId, Trim(searchEdit->text()));
        } catch (const DatabaseError& error) {
            // A search that could not run is not a search that found nothing: it says so, and no
            // picture is shown, there being no list to act on.
            hidePreview();
            m_database.ShowStatementFailure(error);
            return;
        } catch (...) {
            hidePreview();
            throw;
        }
    }
    // The first hit's picture, or none when nothing was found.
    showCurrentRecord();
}

void PicturesWindow::recordClicked()
{
    // The press that made the row current has shown its picture already.
    showCurrentRecord();
}

void PicturesWindow::gridKeyReleased(int key)
{
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_End:
    case Qt::Key_Home:
    case Qt::Key_Up:
    case Qt::Key_Down:
        showSelectedPicture();
        break;
    default:
        // Any other key that moved the selection (typing the start of a row's text) shows its
        // row too.
        showCurrentRecord();
        break;
    }
}

bool PicturesWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == searchEdit) {
        switch (event->type()) {
        case QEvent::KeyPress:
            // Enter takes the user to the grid, where its release shows the
            // picture of the first hit.
            if (IsEnter(event)) {
                recordGrid->setFocus();
                return true;
            }
            break;
        case QEvent::KeyRelease:
            // A held key repeats its press; the search runs once, when the key is let go (and
            // not for the Escape that closed the window).
            if (!static_cast<QKeyEvent*>(event)->isAutoRepeat() && isVisible())
                search();
            break;
        default:
            break;
        }
    } else if (watched == recordGrid) {
        if (event->type() == QEvent::Move || event->type() == QEvent::Resize)
            placeContactSheet();
        if (event->type() == QEvent::FocusOut && m_gridKeyDown) {
            // The key is let go elsewhere (Tab): the row it reached is shown now.
            m_gridKeyDown = false;
            followCurrentRow();
        }
        auto* key = static_cast<QKeyEvent*>(event);
        // A key held down moves the selection with every repeat; the picture is fetched once,
        // for the row it stops on.
        if (event->type() == QEvent::KeyPress)
            m_gridKeyDown = true;
        if (event->type() == QEvent::KeyPress && key->modifiers() == Qt::NoModifier
            && (key->key() == Qt::Key_Home || key->key() == Qt::Key_End)) {
            // With whole rows selected, Home and End go to the first and the last record (the
            // table view alone would only change the column).
            if (key->key() == Qt::Key_Home)
                records()->First();
            else
                records()->Last();
            return true;
        }
        if (event->type() == QEvent::KeyRelease && !key->isAutoRepeat()) {
            m_gridKeyDown = false;
            gridKeyReleased(key->key());
        }
    }
    return ProgramWindow::eventFilter(watched, event);
}

void PicturesWindow::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        goBack();
        return;
    }
    ProgramWindow::keyPressEvent(event);
}

void PicturesWindow::newPicture()
{
    // After an add the list is the customer's whole list with the new record current.
    {
        const PreviewHold hold(this);
        if (pictureEditor->showForAdd(customerId) == PictureEditor::Outcome::Saved) {
            m_changed = true;
            loadList();
            records()->Last();
        }
    }
    showSelectedPicture();
}

void PicturesWindow::editPicture()
{
    Dataset* list = records();
    if (list->IsEmpty())
        return;
    const int position = list->RecNo();
    shownRecordId = list->FieldInt(QStringLiteral("id"));
    {
        const PreviewHold hold(this);
        const PictureEditor::Outcome outcome
            = pictureEditor->showForEdit(shownRecordId, list->FieldText(QStringLiteral("Description")),
                                         PictureRecords(m_database).picture(shownRecordId));
        if (outcome == PictureEditor::Outcome::Saved)
            m_changed = true;

        // Saved or not: the whole list again, at the position that was selected.
        loadList();
        moveTo(position);
    }
    showSelectedPicture();
}

void PicturesWindow::deletePicture()
{
    Dataset* list = records();
    if (list->IsEmpty())
        return;
    if (!MessageBoxes::ConfirmDelete(QStringLiteral("آيا ميخواهيد اين اطلاعات را حذف نماييد؟")))
        return;
    const int position = list->RecNo();
    shownRecordId = list->FieldInt(QStringLiteral("id"));
    // The record and its pictures go together or not at all; a delete that did not happen is
    // never silent, and the list stays as it is.
    try {
        PictureRecords(m_database).removePicture(shownRecordId);
    } catch (const std::exception&) {
        MessageBoxes::Notice(QStringLiteral("خطا در ذخيره سازي"));
        return;
    }
    m_changed = true;
    {
        // The position now holds the record that followed the deleted one.
        const PreviewHold hold(this);
        loadList();
        moveTo(position);
    }
    showSelectedPicture();
}

void PicturesWindow::showGallery()
{
    Dataset* list = records();
    if (list->IsEmpty())
        return;
    {
        // The gallery shows each row it moves to itself.
        const PreviewHold hold(this);
        galleryWindow->showFromFirst(*list);
    }
    // The gallery leaves the row it stopped on current.
    showSelectedPicture();
}

void PicturesWindow::goBack()
{
    reject();
}

void PicturesWindow::saveAsFile()
{
    // The selected record's picture, whatever the preview was given before.
    if (showCurrentRecord())
        savePictureAsFile(*preview, this);
}

void PicturesWindow::showFullScreen()
{
    if (!showCurrentRecord())
        return;
    {
        // The keys of the full-screen window move through the list; the preview catches up
        // once it is closed.
        const PreviewHold hold(this);
        const auto browse = [this](PictureMove move) { return browseList(move); };
        std::optional<PictureRecords::Preview> stored;
        if (preview->showsPreviewOnly()) {
            try {
                stored = PictureRecords(m_database).previewOf(shownRecordId);
            } catch (const std::exception&) {
                // Shown from the picture itself, as without a preview.
            }
        }
        if (stored)
            fullScreenWindow->showStored(stored->jpeg, stored->wholeSize, blobSource(shownRecordId), browse);
        else
            fullScreenWindow->showPicture(preview->picture(), preview->originalFile(), browse);
    }
    showCurrentRecord();
}

std::optional<FullScreenWindow::StoredPicture> PicturesWindow::browseList(PictureMove move)
{
    Dataset* list = records();
    if (list->IsEmpty())
        return std::nullopt;
    const int before = list->RecNo();
    switch (move) {
    case PictureMove::First:
        list->First();
        break;
    case PictureMove::Previous:
        list->Prior();
        break;
    case PictureMove::Next:
        list->Next();
        break;
    case PictureMove::Last:
        list->Last();
        break;
    }
    if (list->RecNo() == before)
        return std::nullopt;
    shownRecordId = list->FieldInt(QStringLiteral("id"));
    FullScreenWindow::StoredPicture reached{{}, {}, blobSource(shownRecordId)};
    try {
        if (std::optional<PictureRecords::Preview> stored = PictureRecords(m_database).previewOf(shownRecordId)) {
            reached.preview = stored->jpeg;
            reached.wholeSize = stored->wholeSize;
        }
    } catch (const std::exception&) {
        // Shown from the picture itself, as without a preview.
    }
    return reached;
}

QStringList PicturesWindow::askForPictureFiles()
{
    return QFileDialog::getOpenFileNames(this, QStringLiteral("انتخاب چند فايل تصوير"), QString(),
                                         PictureFile::openDialogFilter(QStringLiteral("همه تصاوير")));
}

std::optional<QString> PicturesWindow::askForDescription()
{
    QInputDialog dialog(this);
    dialog.setWindowTitle(QStringLiteral("افزودن چند عکس"));
    dialog.setLabelText(QStringLiteral("توضيحات همه اين عکس‌ها:"));
    dialog.setOkButtonText(QStringLiteral("تاييد"));
    dialog.setCancelButtonText(QStringLiteral("انصراف"));
    dialog.setInputMode(QInputDialog::TextInput);
    Keyboard::SwitchToPersian();
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.textValue();
}

std::optional<QString> PicturesWindow::acceptedDescription()
{
    for (;;) {
        const std::optional<QString> answer = askDescription();
        if (!answer)
            return std::nullopt;
        const QString description = Trim(*answer);
        const QString problem = pictureDescriptionProblem(description);
        if (problem.isEmpty())
            return description;
        MessageBoxes::Notice(problem);
    }
}

void PicturesWindow::addSeveralPictures()
{
    addPictureFiles(choosePictureFiles());
}

int PicturesWindow::addPictureFiles(const QStringList& files)
{
    m_notAdded.clear();
    if (files.isEmpty())
        return 0;
    const std::optional<QString> description = acceptedDescription();
    if (!description)
        return 0;

    const int total = int(files.size());
    QProgressDialog progress(this);
    progress.setWindowTitle(QStringLiteral("افزودن چند عکس"));
    progress.setCancelButtonText(QStringLiteral("انصراف"));
    progress.setRange(0, total);
    progress.setMinimumDuration(0);
    progress.setWindowModality(Qt::WindowModal);
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    m_addProgress = &progress;
    struct Forget {
        QProgressDialog*& progress;
        ~Forget() { progress = nullptr; }
    } forget{m_addProgress};

    // The list is reloaded once, at the end.
    const PreviewHold hold(this);
    // The setting is read once, so one batch is stored one way.
    const PictureStorageKind::Mode mode = PictureStorageKind::mode();
    PictureRecords store(m_database);
    int added = 0;
    qint64 lastId = 0;
    for (int i = 0; i < total; ++i) {
        if (progress.wasCanceled())
            break;
        const QString& file = files[i];
        progress.setLabelText(QStringLiteral("در حال افزودن عکس %1 از %2\n%3")
                                  .arg(persianNumber(i + 1), persianNumber(total), QFileInfo(file).fileName()));
        progress.setValue(i);
        {
            // One file's bytes, picture and blob at a time.
            const PictureFile::Opened opened = BoundedDecode::open(file);
            if (!opened.ok()) {
                m_notAdded.append({file, reasonText(opened.failure)});
            } else {
                const QByteArray blob = PictureStorageKind::blobOf(opened, mode);
                if (blob.isEmpty()) {
                    m_notAdded.append({file, QStringLiteral("حافظه کافي نيست")});
                } else {
                    try {
                        // The record and its picture are stored together or not at all.
                        lastId = store.addPicture(customerId, startValues().today, *description, blob, opened.picture);
                        ++added;
                    } catch (const std::exception&) {
                        m_notAdded.append({file, QStringLiteral("خطا در ذخيره سازي")});
                    }
                }
            }
        }
        progress.setValue(i + 1);
        emit pictureFileDone(i + 1, total);
    }
    progress.close();

    if (added > 0)
        m_changed = true;
    loadList();
    if (added > 0)
        moveToRecord(lastId);
    showSelectedPicture();

    if (!m_notAdded.isEmpty()) {
        QStringList lines{QStringLiteral("اين فايل‌ها افزوده نشدند:")};
        for (const NotAdded& item : std::as_const(m_notAdded))
            lines << QStringLiteral("%1: %2").arg(QFileInfo(item.file).fileName(), item.reason);
        MessageBoxes::Notice(lines.join(u'\n'));
    }
    return added;
}

void PicturesWindow::moveToRecord(qint64 id)
{
    Dataset* list = records();
    // The list is ordered by id, so the record is at the end unless another workstation added
    // records meanwhile.
    list->Last();
    while (!list->Bof() && list->FieldInt(QStringLiteral("id")) != id)
        list->Prior();
    if (list->FieldInt(QStringLiteral("id")) != id)
        list->Last();
}

void PicturesWindow::dragEnterEvent(QDragEnterEvent* event)
{
    if (!localFiles(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void PicturesWindow::dropEvent(QDropEvent* event)
{
    const QStringList files = localFiles(event->mimeData());
    if (files.isEmpty())
        return;
    event->acceptProposedAction();
    // The file manager's drag ends first; the pictures are added once the drop has returned.
    QTimer::singleShot(0, this, [this, files] { addPictureFiles(files); });
}

void PicturesWindow::placeContactSheet()
{
    const QRect list = recordGrid->geometry();
    contactSheet->setGeometry(list);
    // In the margin under the list, from its right edge.
    const int height = 24;
    const QSize sheetSize = contactSheetButton->sizeHint().boundedTo(QSize(list.width() / 2, height));
    const QSize printSize = printButton->sizeHint().boundedTo(QSize(list.width() / 2, height));
    contactSheetButton->setGeometry(list.right() + 1 - sheetSize.width(), list.bottom() + 3, sheetSize.width(), height);
    printButton->setGeometry(contactSheetButton->x() - 6 - printSize.width(), list.bottom() + 3, printSize.width(),
                             height);
}

void PicturesWindow::showContactSheet(bool shown)
{
    const bool hadFocus = recordGrid->hasFocus() || contactSheet->hasFocus();
    contactSheetAction->setChecked(shown);
    placeContactSheet();
    contactSheet->setVisible(shown);
    recordGrid->setVisible(!shown);
    if (hadFocus || isVisible())
        (shown ? static_cast<QWidget*>(contactSheet) : recordGrid)->setFocus();
}

QList<qint64> PicturesWindow::recordsToPrint()
{
    if (contactSheet->isVisible()) {
        const QList<qint64> selected = contactSheet->selectedRecordIds();
        if (!selected.isEmpty())
            return selected;
    }
    Dataset* list = records();
    if (list->IsEmpty())
        return {};
    return {list->FieldInt(QStringLiteral("id"))};
}

void PicturesWindow::printPictures()
{
    try {
        PicturePrinting::askAndPrintRecords(this, m_database, recordsToPrint());
    } catch (const DatabaseError& error) {
        m_database.ShowStatementFailure(error);
    }
}

void PicturesWindow::printContactSheet()
{
    Dataset* list = records();
    if (list->IsEmpty())
        return;
    try {
        // The records as listed: in the list's order, after its search.
        PicturePrinting::askAndPrintSheet(this, m_database, customerId, startValues().today,
                                          PicturePrinting::sheetRecordsOf(*list));
    } catch (const DatabaseError& error) {
        m_database.ShowStatementFailure(error);
    }
}

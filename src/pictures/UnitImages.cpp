#include "pictures/UnitImages.h"

#include "widgets/DatasetGrid.h"
#include "data/DatabaseError.h"
#include "data/UnitDM.h"
#include "pictures/BoundedDecode.h"
#include "pictures/PictureFile.h"
#include "pictures/PictureMenu.h"
#include "pictures/PictureStorage.h"
#include "pictures/PictureStore.h"
#include "pictures/PictureView.h"
#include "pictures/UnitAddPicture.h"
#include "pictures/UnitFullScreen.h"
#include "pictures/UnitGallery.h"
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

TFormImages* FormImages = nullptr;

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

TFormImages::TFormImages(QWidget* parent)
    : TForm(parent)
    , Label1(new QLabel(QStringLiteral("جستجو:"), this))
    , Edit1(new QLineEdit(this))
    , DBGrid1(new DatasetGrid(this))
    , GroupBox2(new QGroupBox(this))
    , ImageEnDBVect1(new PictureView(GroupBox2))
    , PopupMenu1(NewPictureMenu(this, ImageEnDBVect1))
    , N1(PopupMenu1->actions().at(0))
    , N2(PopupMenu1->actions().at(1))
    , N3(PopupMenu1->actions().at(2))
    , sSpeedButton2(NewSpeedButton(this, "sSpeedButton2", "image-plus", QStringLiteral("عکس جديد")))
    , sSpeedButton3(NewSpeedButton(this, "sSpeedButton3", "square-pen", QStringLiteral("اصلاح عکس")))
    , sSpeedButton4(NewSpeedButton(this, "sSpeedButton4", "trash-2", QStringLiteral("حذف عکس")))
    , sSpeedButton5(NewSpeedButton(this, "sSpeedButton5", "images", QStringLiteral("گالري")))
    , sSpeedButton1(NewSpeedButton(this, "sSpeedButton1", "undo-2", QStringLiteral("بازگشت")))
    , AddSeveralAction(new QAction(QStringLiteral("افزودن چند عکس"), this))
{
    setObjectName(QStringLiteral("FormImages"));
    setWindowTitle(QStringLiteral("مديريت عکس"));
    SetNoBorderIcons();
    SetClientSize(947, 428);

    Label1->setObjectName(QStringLiteral("Label1"));
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setFixedWidth(633);
    Label1->setBuddy(Edit1);

    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->setFixedSize(529, 325);
    DBGrid1->SetColumns({{QStringLiteral("DDate"), QStringLiteral("تاريخ"), 103},
                         {QStringLiteral("Description"), QStringLiteral("توضيحات"), 398}});
    DBGrid1->SetTitleStyle(font());

    GroupBox2->setObjectName(QStringLiteral("GroupBox2"));
    // As high as the grid beside it, the preview in its middle.
    GroupBox2->setFixedSize(361 + 16, 325);
    ImageEnDBVect1->setObjectName(QStringLiteral("ImageEnDBVect1"));
    ImageEnDBVect1->setFixedSize(361, 310);
    // A hidden preview (empty list) leaves an empty frame.
    QSizePolicy policy = ImageEnDBVect1->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    ImageEnDBVect1->setSizePolicy(policy);
    auto* frame = new QVBoxLayout(GroupBox2);
    frame->setContentsMargins(0, 0, 0, 0);
    frame->addWidget(ImageEnDBVect1, 0, Qt::AlignCenter);

    // In a right-to-left window the first item of a row is on the right.
    auto* top = new QHBoxLayout;
    top->setSpacing(2);
    top->addWidget(Label1);
    top->addSpacing(4);
    top->addWidget(Edit1);
    top->addSpacing(10);
    for (QToolButton* button : {sSpeedButton2, sSpeedButton3, sSpeedButton4, sSpeedButton5, sSpeedButton1})
        top->addWidget(button);
    top->addStretch(1);
    auto* body = new QHBoxLayout;
    body->setSpacing(12);
    body->addWidget(DBGrid1, 0, Qt::AlignTop);
    body->addWidget(GroupBox2, 0, Qt::AlignTop);
    body->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 26, 12, 26);
    layout->setSpacing(16);
    layout->addLayout(top);
    layout->addLayout(body);
    layout->addStretch(1);

    // Tab leaves the grid for the search box, as the tab order says, rather than moving from
    // cell to cell of the selected row.
    DBGrid1->setTabKeyNavigation(false);
    setTabOrder(DBGrid1, Edit1);
    setTabOrder(Edit1, ImageEnDBVect1);
    setTabOrder(ImageEnDBVect1, sSpeedButton2);
    setTabOrder(sSpeedButton2, sSpeedButton3);
    setTabOrder(sSpeedButton3, sSpeedButton4);
    setTabOrder(sSpeedButton4, sSpeedButton5);
    setTabOrder(sSpeedButton5, sSpeedButton1);
    DBGrid1->setFocus();

    // The search is typed in Persian.
    SwitchKeyboardOnFocus(Edit1, Typing::Persian);
    Edit1->installEventFilter(this);
    DBGrid1->installEventFilter(this);
    connect(DBGrid1, &QAbstractItemView::clicked, this, &TFormImages::DBGrid1CellClick);
    connect(sSpeedButton1, &QToolButton::clicked, this, &TFormImages::sSpeedButton1Click);
    connect(sSpeedButton2, &QToolButton::clicked, this, &TFormImages::sSpeedButton2Click);
    connect(sSpeedButton3, &QToolButton::clicked, this, &TFormImages::sSpeedButton3Click);
    connect(sSpeedButton4, &QToolButton::clicked, this, &TFormImages::sSpeedButton4Click);
    connect(sSpeedButton5, &QToolButton::clicked, this, &TFormImages::sSpeedButton5Click);
    connect(N1, &QAction::triggered, this, &TFormImages::N1Click);
    connect(N3, &QAction::triggered, this, &TFormImages::N3Click);
    AddSeveralAction->setObjectName(QStringLiteral("AddSeveralAction"));
    DBGrid1->addAction(AddSeveralAction);
    DBGrid1->setContextMenuPolicy(Qt::ActionsContextMenu);
    connect(AddSeveralAction, &QAction::triggered, this, &TFormImages::AddSeveralActionTriggered);

    // Picture files dropped from a file manager are added as several pictures.
    setAcceptDrops(true);
    OpenPictureFiles = [this] { return askForPictureFiles(); };
    AskDescription = [this] { return askForDescription(); };
}

bool TFormImages::ShowForCustomer(int64_t customer, const QString& caption)
{
    ID_Customer = customer;
    setWindowTitle(caption);
    m_changed = false;
    ShowModal();
    return m_changed;
}

void TFormImages::FormActivate()
{
    View();
}

TFormImages::PreviewHold::PreviewHold(TFormImages* form)
    : form(form)
{
    ++form->m_previewHeld;
}

TFormImages::PreviewHold::~PreviewHold()
{
    --form->m_previewHeld;
}

void TFormImages::loadList()
{
    watchList();
    PictureStore(*DM).loadRecords(ID_Customer);
    DBGrid1->SetDataset(DM->Query_imageinfo);
}

void TFormImages::watchList()
{
    Dataset* list = DM->Query_imageinfo;
    connect(list, &Dataset::CurrentRowChanged, this, &TFormImages::followCurrentRow, Qt::UniqueConnection);
    connect(list, &Dataset::Reset, this, &TFormImages::followCurrentRow, Qt::UniqueConnection);
}

void TFormImages::View()
{
    {
        const PreviewHold hold(this);
        try {
            loadList();
        } catch (const DatabaseError& error) {
            // A list that could not be read is not an empty list: it says so, and shows no picture.
            DBGrid1->SetDataset(DM->Query_imageinfo);
            hidePreview();
            DM->ShowStatementFailure(error);
            return;
        }
    }
    LoadImage();
}

void TFormImages::hidePreview()
{
    ImageEnDBVect1->clear();
    ImageEnDBVect1->hide();
    m_previewRecord = -1;
}

void TFormImages::LoadImage()
{
    Dataset* list = DM->Query_imageinfo;
    if (list->IsEmpty()) {
        hidePreview();
        return;
    }
    ImageEnDBVect1->show();
    ID_info = list->FieldInt(QStringLiteral("id"));
    m_previewRecord = ID_info;
    // Loaded fitted, so a kept JPEG is decoded only as large as the preview shows it. A record
    // without a stored picture, or with a damaged one, shows none: the preview never keeps the
    // picture of another record, which "save as file" would then write.
    // A stored picture that cannot be shown (damaged, or over the decoding bounds) says so in the
    // preview itself.
    const std::optional<QByteArray> blob = PictureStore(*DM).pictureOf(ID_info);
    if (!blob)
        ImageEnDBVect1->clear();
    else if (!ImageEnDBVect1->loadFromBlob(*blob, PictureView::LoadZoom::FitWidthThenHeight))
        ImageEnDBVect1->showNotice(QStringLiteral("خطا در باز کردن فايل تصوير"));
}

bool TFormImages::showCurrentRecord()
{
    Dataset* list = DM->Query_imageinfo;
    if (list->IsEmpty() || ImageEnDBVect1->isHidden() || m_previewRecord != list->FieldInt(QStringLiteral("id")))
        LoadImage();
    return !list->IsEmpty() && ImageEnDBVect1->hasPicture();
}

void TFormImages::followCurrentRow()
{
    if (m_previewHeld > 0 || m_gridKeyDown || !isVisible())
        return;
    showCurrentRecord();
}

void TFormImages::moveTo(int position)
{
    try {
        DM->Query_imageinfo->SetRecNo(position);
    } catch (const std::out_of_range&) {
        // The row is gone (the last one was deleted): the first row stays current.
    }
}

void TFormImages::Edit1KeyUp()
{
    {
        // The grid and the preview let go of the list while the search tries its statements one
        // after the other, and show the result that stays.
        const PreviewHold hold(this);
        watchList();
        DBGrid1->SetDataset(nullptr);
        struct Reattach {
            TFormImages* form;
            ~Reattach() { form->DBGrid1->SetDataset(DM->Query_imageinfo); }
        } reattach{this};
        try {
            PictureStore(*DM).search(ID_Customer, Trim(Edit1->text()));
        } catch (const DatabaseError& error) {
            // A search that could not run is not a search that found nothing: it says so, and no
            // picture is shown, there being no list to act on.
            hidePreview();
            DM->ShowStatementFailure(error);
            return;
        } catch (...) {
            hidePreview();
            throw;
        }
    }
    // The first hit's picture, or none when nothing was found.
    showCurrentRecord();
}

void TFormImages::DBGrid1CellClick()
{
    // The press that made the row current has shown its picture already.
    showCurrentRecord();
}

void TFormImages::DBGrid1KeyUp(int key)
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
        LoadImage();
        break;
    default:
        // Any other key that moved the selection (typing the start of a row's text) shows its
        // row too.
        showCurrentRecord();
        break;
    }
}

bool TFormImages::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == Edit1) {
        switch (event->type()) {
        case QEvent::KeyPress:
            // Edit1KeyPress: Enter takes the user to the grid, where its release shows the
            // picture of the first hit.
            if (IsEnter(event)) {
                DBGrid1->setFocus();
                return true;
            }
            break;
        case QEvent::KeyRelease:
            // A held key repeats its press; the search runs once, when the key is let go (and
            // not for the Escape that closed the window).
            if (!static_cast<QKeyEvent*>(event)->isAutoRepeat() && isVisible())
                Edit1KeyUp();
            break;
        default:
            break;
        }
    } else if (watched == DBGrid1) {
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
                DM->Query_imageinfo->First();
            else
                DM->Query_imageinfo->Last();
            return true;
        }
        if (event->type() == QEvent::KeyRelease && !key->isAutoRepeat()) {
            m_gridKeyDown = false;
            DBGrid1KeyUp(key->key());
        }
    }
    return TForm::eventFilter(watched, event);
}

void TFormImages::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        sSpeedButton1Click();
        return;
    }
    TForm::keyPressEvent(event);
}

void TFormImages::sSpeedButton2Click()
{
    // After an add the list is the customer's whole list with the new record current.
    {
        const PreviewHold hold(this);
        if (FormAddPicture->ShowForAdd(ID_Customer)) {
            m_changed = true;
            loadList();
            DM->Query_imageinfo->Last();
        }
    }
    LoadImage();
}

void TFormImages::sSpeedButton3Click()
{
    Dataset* list = DM->Query_imageinfo;
    if (list->IsEmpty())
        return;
    const int position = list->RecNo();
    ID_info = list->FieldInt(QStringLiteral("id"));
    {
        const PreviewHold hold(this);
        if (FormAddPicture->ShowForEdit(ID_info, list->FieldText(QStringLiteral("Description"))))
            m_changed = true;

        // Saved or not: the whole list again, at the position that was selected.
        loadList();
        moveTo(position);
    }
    LoadImage();
}

void TFormImages::sSpeedButton4Click()
{
    Dataset* list = DM->Query_imageinfo;
    if (list->IsEmpty())
        return;
    if (!MessageBoxes::ConfirmDelete(QStringLiteral("آيا ميخواهيد اين اطلاعات را حذف نماييد؟")))
        return;
    const int position = list->RecNo();
    ID_info = list->FieldInt(QStringLiteral("id"));
    // The record and its pictures go together or not at all; a delete that did not happen is
    // never silent, and the list stays as it is.
    try {
        PictureStore(*DM).deleteRecord(ID_info);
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
    LoadImage();
}

void TFormImages::sSpeedButton5Click()
{
    Dataset* list = DM->Query_imageinfo;
    if (list->IsEmpty())
        return;
    {
        // The gallery shows each row it moves to itself.
        const PreviewHold hold(this);
        FormGallery->ShowFromFirst();
    }
    // The gallery leaves the row it stopped on current.
    LoadImage();
}

void TFormImages::sSpeedButton1Click()
{
    reject();
}

void TFormImages::N1Click()
{
    // The selected record's picture, whatever the preview was given before.
    if (showCurrentRecord())
        SavePictureAsFile(*ImageEnDBVect1, this);
}

void TFormImages::N3Click()
{
    if (!showCurrentRecord())
        return;
    {
        // The keys of the full-screen window move through the list; the preview catches up
        // once it is closed.
        const PreviewHold hold(this);
        FormFullScreen->ShowPicture(ImageEnDBVect1->picture(), ImageEnDBVect1->originalFile(),
                                    [this](PictureMove move) { return browseList(move); });
    }
    showCurrentRecord();
}

std::optional<QByteArray> TFormImages::browseList(PictureMove move)
{
    Dataset* list = DM->Query_imageinfo;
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
    ID_info = list->FieldInt(QStringLiteral("id"));
    return PictureStore(*DM).pictureOf(ID_info).value_or(QByteArray());
}

QStringList TFormImages::askForPictureFiles()
{
    return QFileDialog::getOpenFileNames(this, QStringLiteral("انتخاب چند فايل تصوير"), QString(),
                                         PictureFile::openDialogFilter(QStringLiteral("همه تصاوير")));
}

std::optional<QString> TFormImages::askForDescription()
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

std::optional<QString> TFormImages::acceptedDescription()
{
    for (;;) {
        const std::optional<QString> answer = AskDescription();
        if (!answer)
            return std::nullopt;
        const QString description = Trim(*answer);
        const QString problem = PictureDescriptionProblem(description);
        if (problem.isEmpty())
            return description;
        MessageBoxes::Notice(problem);
    }
}

void TFormImages::AddSeveralActionTriggered()
{
    AddPictures(OpenPictureFiles());
}

int TFormImages::AddPictures(const QStringList& files)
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
    const PictureStorage::Mode mode = PictureStorage::mode();
    PictureStore store(*DM);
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
                const QByteArray blob = PictureStorage::blobOf(opened, mode);
                if (blob.isEmpty()) {
                    m_notAdded.append({file, QStringLiteral("حافظه کافي نيست")});
                } else {
                    try {
                        // The record and its picture are stored together or not at all.
                        lastId = store.insertRecord(ID_Customer, DDate, *description, blob);
                        ++added;
                    } catch (const std::exception&) {
                        m_notAdded.append({file, QStringLiteral("خطا در ذخيره سازي")});
                    }
                }
            }
        }
        progress.setValue(i + 1);
        emit PictureFileDone(i + 1, total);
    }
    progress.close();

    if (added > 0)
        m_changed = true;
    loadList();
    if (added > 0)
        moveToRecord(lastId);
    LoadImage();

    if (!m_notAdded.isEmpty()) {
        QStringList lines{QStringLiteral("اين فايل‌ها افزوده نشدند:")};
        for (const NotAdded& item : std::as_const(m_notAdded))
            lines << QStringLiteral("%1: %2").arg(QFileInfo(item.file).fileName(), item.reason);
        MessageBoxes::Notice(lines.join(u'\n'));
    }
    return added;
}

void TFormImages::moveToRecord(qint64 id)
{
    Dataset* list = DM->Query_imageinfo;
    // The list is ordered by id, so the record is at the end unless another workstation added
    // records meanwhile.
    list->Last();
    while (!list->Bof() && list->FieldInt(QStringLiteral("id")) != id)
        list->Prior();
    if (list->FieldInt(QStringLiteral("id")) != id)
        list->Last();
}

void TFormImages::dragEnterEvent(QDragEnterEvent* event)
{
    if (!localFiles(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void TFormImages::dropEvent(QDropEvent* event)
{
    const QStringList files = localFiles(event->mimeData());
    if (files.isEmpty())
        return;
    event->acceptProposedAction();
    // The file manager's drag ends first; the pictures are added once the drop has returned.
    QTimer::singleShot(0, this, [this, files] { AddPictures(files); });
}

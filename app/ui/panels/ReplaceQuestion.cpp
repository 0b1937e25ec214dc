/*
 * Puts up a warning box naming the files in the way and turns the button that closed it into an
 * answer. The static call builds the box on the stack, blocks in exec() and reads the answer
 * before the box is destroyed, so nothing needs deleting.
 */
#include "ReplaceQuestion.h"

#include <QDir>
#include <QPushButton>

ReplaceQuestion::ReplaceQuestion(const QStringList& files, QWidget* parent)
    : QMessageBox(QMessageBox::Warning, tr("Replace Existing Files?"), QString(), QMessageBox::NoButton, parent) {
    setText(files.size() == 1 ? tr("A file the queue would write already exists. Do you want to replace it?")
                              : tr("%n files the queue would write already exist. Do you want to replace them?",
                                   nullptr, int(files.size())));
    // The list, a file a line; a long one is cut, with the count of the others.
    constexpr qsizetype shown = 12;
    QStringList lines;
    for (qsizetype i = 0; i < files.size() && i < shown; ++i) lines << QDir::toNativeSeparators(files.at(i));
    // Fifteen files give twelve paths and a last line counting 3 more.
    if (files.size() > shown) lines << tr("... and %n more", nullptr, int(files.size() - shown));
    setInformativeText(lines.join(QLatin1Char('\n')) + QStringLiteral("\n\n") +
                       tr("\"Keep Both\" gives the new files names of their own."));
    m_replace = addButton(tr("Replace"), QMessageBox::DestructiveRole);
    m_keepBoth = addButton(tr("Keep Both"), QMessageBox::AcceptRole);
    setEscapeButton(addButton(QMessageBox::Cancel));
    // Return keeps both, so a hasty key press overwrites nothing.
    setDefaultButton(m_keepBoth);
}

ReplaceQuestion::Answer ReplaceQuestion::answer() const {
    if (clickedButton() == m_replace) return Answer::Replace;
    if (clickedButton() == m_keepBoth) return Answer::KeepBoth;
    // No clicked button matches neither pointer and ends here too, as Cancel.
    return Answer::Cancel;
}

ReplaceQuestion::Answer ReplaceQuestion::ask(QWidget* parent, const QStringList& files) {
    ReplaceQuestion question(files, parent);
    question.setWindowModality(Qt::WindowModal);
    question.exec();
    return question.answer();
}

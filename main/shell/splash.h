#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

/**
 * @short The splash window shown while the program starts; with its OK button visible it is
 * also the About box.
 */
class Tsplashform : public QDialog
{
    Q_OBJECT
public:
    explicit Tsplashform(QWidget *parent = nullptr);

    void FormCreate();
    void FormPaint();
    void Button1Click();

    QWidget *Shape1;
    QLabel *Image25;
    QLabel *Label2;
    QLabel *Label1;
    QLabel *Label3;
    QPushButton *Button1;

    static constexpr int ClientWidth = 228;
    static constexpr int ClientHeight = 205;

protected:
    void paintEvent(QPaintEvent *event) override;
};

/// The About box: a splash window owned by owner, with its OK button, shown modally.
void ShowAboutBox(QWidget *owner);

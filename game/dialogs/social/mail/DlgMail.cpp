/*
 * Sends the older mail list's requests, each built by oldMailRequest from a request number and a
 * letter id.
 */
#include "game/dialogs/social/mail/DlgMail.h"

#include "game/dialogs/social/mail/MailRecords.h"

using namespace game::mail;

void CDlgmail::openMail(uint32_t mailId) { sendToServer(oldMailRequest(kReqOpenOld, mailId)); }
void CDlgmail::mailRequest158(uint32_t mailId) { sendToServer(oldMailRequest(kReqOldButton, mailId)); }
void CDlgmail::mailRequest158Zero() { sendToServer(oldMailRequest(kReqOldButton, 0)); }

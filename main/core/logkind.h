#pragma once

/// What a line of the activity log stands for. Kept beside the line's TInteger: an error line
/// carries the mail control's code in Value, which would otherwise read as a mail's ID.
enum class LogKind {
    Note,   ///< header, progress or any other line that links to nothing
    Mail,   ///< a stored mail: Value is its RECEIVED_MAIL.ID
    Sender, ///< a sender (or program) no PTR program has: the text is the address
    Error,  ///< an error of the mail control: Value is its code
};

// The rules of the bug report form: which reply addresses it takes, what each
// field says after a send attempt, and what a send carries.
//   fieldErrors({ message: ' ', replyEmail: 'a@b' }) → { message: 'Please describe…', replyEmail: 'Please enter a valid…' }

export const MESSAGE_LIMIT = 5000;
export const REPLY_EMAIL_LIMIT = 254;

// Something, an at sign, something, a full stop, something.
const ADDRESS_SHAPE = /^.+@.+\..+$/s;

export function isValidReplyEmail(value: string): boolean {
  const trimmed = value.trim();
  return trimmed !== '' && trimmed.length <= REPLY_EMAIL_LIMIT && ADDRESS_SHAPE.test(trimmed);
}

export interface BugReportDraft {
  message: string;
  replyEmail: string;
}

export interface FieldErrors {
  message: string | null;
  replyEmail: string | null;
}

export function fieldErrors({ message, replyEmail }: BugReportDraft): FieldErrors {
  return {
    message: message.trim() === '' ? 'Please describe the problem before sending.' : null,
    replyEmail:
      replyEmail.trim() === ''
        ? 'Please enter your email address.'
        : isValidReplyEmail(replyEmail)
          ? null
          : 'Please enter a valid email address.',
  };
}

export interface FeedbackInput {
  message: string;
  includeLogs: boolean;
  includeSystemInfo: boolean;
  replyEmail: string;
}

export function feedbackInput(draft: BugReportDraft, includeLogs: boolean, includeSystemInfo: boolean): FeedbackInput {
  return {
    message: draft.message.trim().slice(0, MESSAGE_LIMIT),
    includeLogs,
    includeSystemInfo,
    replyEmail: draft.replyEmail.trim(),
  };
}

/** The part of the thanks line that says how the reply comes. */
export function replyWay(address: string): string {
  return address === '' ? ' by email' : ` to ${address}`;
}

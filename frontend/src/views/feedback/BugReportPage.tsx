// The bug report form: what happened, a reply address, what to include, and
// the send with its thanks or its failure.
import { useId, type KeyboardEvent } from 'react';
import { Button } from '../../components/shared/Buttons';
import { cn } from '../../components/shared/cn';
import { isMacPlatform } from '../../components/shared/platform';
import { MESSAGE_LIMIT, REPLY_EMAIL_LIMIT, replyWay, type FeedbackInput } from './bugReport';
import { DiscordLink } from './DiscordLink';
import { useBugReport } from './useBugReport';

const fieldClass =
  'w-full rounded-md border bg-elevated px-3 py-2 text-sm text-ink placeholder:text-ink-4 focus:outline-none focus:ring-2 focus:ring-accent/40';

export function BugReportPage({ submit }: { submit: (input: FeedbackInput) => Promise<unknown> }) {
  const form = useBugReport(submit);
  const ids = { message: useId(), messageError: useId(), email: useId(), emailNote: useId() };
  const sendOnShortcut = (event: KeyboardEvent) => {
    if (event.key === 'Enter' && (isMacPlatform() ? event.metaKey : event.ctrlKey)) {
      event.preventDefault();
      form.send();
    }
  };
  const { message: messageError, replyEmail: emailError } = form.shownErrors;

  return (
    <form
      className="flex max-w-2xl flex-col gap-5"
      onSubmit={(event) => {
        event.preventDefault();
        form.send();
      }}
      noValidate
    >
      <div className="flex flex-col gap-1.5">
        <textarea
          id={ids.message}
          aria-label="What happened"
          aria-invalid={messageError ? true : undefined}
          aria-describedby={messageError ? ids.messageError : undefined}
          rows={5}
          maxLength={MESSAGE_LIMIT}
          placeholder="The more detail you can give us, the quicker we can fix it. If you know how to make it happen again, include that too."
          value={form.message}
          onChange={(event) => form.setMessage(event.target.value)}
          onKeyDown={sendOnShortcut}
          className={cn(fieldClass, 'resize-y', messageError ? 'border-rec' : 'border-line')}
        />
        {messageError && (
          <p id={ids.messageError} className="text-xs text-rec-ink">
            {messageError}
          </p>
        )}
      </div>

      <div className="flex flex-col gap-1.5">
        <label htmlFor={ids.email} className="text-sm font-medium text-ink">
          Reply email
        </label>
        <input
          id={ids.email}
          type="email"
          maxLength={REPLY_EMAIL_LIMIT}
          placeholder="you@example.com"
          aria-invalid={emailError ? true : undefined}
          aria-describedby={ids.emailNote}
          value={form.replyEmail}
          onChange={(event) => form.setReplyEmail(event.target.value)}
          onKeyDown={sendOnShortcut}
          className={cn(fieldClass, emailError ? 'border-rec' : 'border-line')}
        />
        <p id={ids.emailNote} className={cn('text-xs', emailError ? 'text-rec-ink' : 'text-ink-3')}>
          {emailError ?? 'We need an email address so we can follow up on the report.'}
        </p>
      </div>

      <div className="flex flex-col gap-2">
        <label className="flex items-center gap-2 text-sm text-ink">
          <input type="checkbox" checked={form.includeLogs} onChange={(event) => form.setIncludeLogs(event.target.checked)} />
          Include recent log diagnostics
        </label>
        <label className="flex items-center gap-2 text-sm text-ink">
          <input
            type="checkbox"
            checked={form.includeSystemInfo}
            onChange={(event) => form.setIncludeSystemInfo(event.target.checked)}
          />
          Include system information (OS version, machine specs and sync ids)
        </label>
      </div>

      {form.error && (
        <p role="alert" className="text-sm text-rec-ink selectable-text">
          {form.error}
        </p>
      )}

      {form.thanksTo !== null ? (
        <p role="status" className="text-sm text-ink" data-testid="feedback-thanks">
          {`Thanks, we have your report. We read every one, and we'll reply${replyWay(form.thanksTo)} as soon as we can. If you'd like an answer sooner, you can find us on `}
          <DiscordLink />.
        </p>
      ) : (
        <div>
          <Button kind="primary" type="submit" disabled={form.sending}>
            {form.sending ? 'Sending…' : 'Send bug report'}
          </Button>
        </div>
      )}

      {form.thanksTo === null && (
        <p className="text-sm text-ink-2">
          The fastest way to get help is to join us on <DiscordLink />
        </p>
      )}
    </form>
  );
}

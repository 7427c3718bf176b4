// The e-mail addresses that identify one speaker in calendar invitations,
// with add, remove and moving an address over from another person.
//   <SpeakerEmailsField speakerId={me.id} label={me.label} addHint={null} />
import { useRef, useState } from 'react';
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { Mail, Plus, X } from 'lucide-react';
import type { Id } from '../../bridge';
import { queryKeys } from '../../query/keys';
import { usePage } from '../../windows/PageContext';
import { Button, Tooltip } from '../shared';
import { chipKey } from './chipRules';
import { isEmailAddress, normaliseEmail } from './emailRules';

export interface SpeakerEmailsFieldProps {
  speakerId: Id;
  /** The speaker's label, suggested to the back end with each binding. */
  label: string;
  /**
   * The hint of the add button: the default sentence when not given, none
   * when null.
   */
  addHint?: string | null;
}

export const DEFAULT_ADD_HINT = 'Match this person to your calendar invites, so vorma names them automatically.';
const NOT_AN_ADDRESS = "That doesn't look like an email address.";
const SAVE_FAILED = "Couldn't save that email. Please try again.";

function emailsOf(list: unknown): string[] {
  if (!Array.isArray(list)) return [];
  return list.flatMap((row) => {
    const email = typeof row === 'string' ? row : (row as { email?: unknown } | null)?.email;
    return typeof email === 'string' ? [email] : [];
  });
}

export function SpeakerEmailsField({ speakerId, label, addHint = DEFAULT_ADD_HINT }: SpeakerEmailsFieldProps) {
  const { bridge } = usePage();
  const client = useQueryClient();
  const key = queryKeys.speakerEmails(speakerId);
  const emails = useQuery({
    queryKey: key,
    queryFn: () =>
      bridge!.database.getSpeakerEmails(speakerId).then(emailsOf, (error: unknown) => {
        console.error('[SpeakerEmailsField] loading the addresses failed:', error);
        return [] as string[];
      }),
    enabled: bridge !== null,
  });
  const list = emails.data ?? [];

  const [open, setOpen] = useState(false);
  const [text, setText] = useState('');
  const [message, setMessage] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  // An address that belongs to another person, awaiting "Move it".
  const [moving, setMoving] = useState<{ email: string; busy: boolean } | null>(null);
  const input = useRef<HTMLInputElement | null>(null);

  const reload = () => void client.invalidateQueries({ queryKey: key });
  const done = () => {
    setText('');
    setOpen(false);
    setMoving(null);
    reload();
  };

  const bind = async (email: string, forceMove: boolean) => {
    const answer = (await bridge!.database.bindSpeakerEmail({ speakerId, email, suggestedLabel: label, forceMove })) as
      | { kind?: unknown }
      | null;
    return answer?.kind;
  };

  const add = async () => {
    const email = normaliseEmail(text);
    if (email === '') return;
    if (!isEmailAddress(email)) return setMessage(NOT_AN_ADDRESS);
    if (list.includes(email)) return setText('');
    setSaving(true);
    try {
      const kind = await bind(email, false);
      if (kind === 'moved') setMoving({ email, busy: false });
      else done();
    } catch (error) {
      console.error('[SpeakerEmailsField] binding failed:', error);
      setMessage(SAVE_FAILED);
    } finally {
      setSaving(false);
    }
  };

  const moveHere = async () => {
    if (!moving) return;
    setMoving({ ...moving, busy: true });
    try {
      await bind(moving.email, true);
      done();
    } catch (error) {
      console.error('[SpeakerEmailsField] moving failed:', error);
      setMoving(null);
      setMessage(SAVE_FAILED);
    }
  };

  const cancelMove = () => {
    setMoving(null);
    setText('');
    // The input comes back once the question has gone.
    setTimeout(() => input.current?.focus(), 0);
  };

  const remove = (email: string) => {
    client.setQueryData<string[]>(key, (old) => (old ?? []).filter((e) => e !== email));
    bridge!.database.unbindSpeakerEmail(email).catch((error: unknown) => {
      console.error('[SpeakerEmailsField] unbinding failed:', error);
      reload();
    });
  };

  const onKeyDown = (e: React.KeyboardEvent<HTMLInputElement>) => {
    if (e.nativeEvent.isComposing) return;
    if (e.key === 'Escape' && text === '') {
      e.preventDefault();
      e.stopPropagation();
      setOpen(false);
      return;
    }
    const action = chipKey(e.key, text);
    if (action === null) return;
    e.preventDefault();
    if (action === 'commit') void add();
    else if (action === 'removeLast') {
      const last = list[list.length - 1];
      if (last !== undefined) remove(last);
    } else setText('');
  };

  const addButton = (
    <Button kind="subtle" size="sm" onClick={() => setOpen(true)}>
      <Plus size={13} aria-hidden />
      Add email
    </Button>
  );

  return (
    <div data-testid="speaker-emails" className="flex flex-col gap-2">
      <div className="flex flex-wrap items-center gap-1.5">
        {list.map((email) => (
          <span key={email} data-testid="speaker-email" className="inline-flex items-center gap-1 rounded-sm bg-sunken py-0.5 pl-1.5 pr-0.5 text-xs text-ink">
            <Mail size={11} aria-hidden className="text-ink-3" />
            {email}
            <button
              type="button"
              aria-label={`Remove ${email}`}
              className="rounded-sm p-0.5 text-ink-3 hover:bg-hover hover:text-ink"
              onClick={() => remove(email)}
            >
              <X size={11} aria-hidden />
            </button>
          </span>
        ))}
        {open ? (
          <input
            ref={input}
            autoFocus
            type="email"
            value={text}
            disabled={saving || moving !== null}
            aria-label="Email address"
            placeholder={list.length === 0 ? 'name@example.com' : 'Add another…'}
            className="h-7 min-w-48 rounded-md border border-line bg-bg px-2 text-sm"
            onChange={(e) => {
              setText(e.target.value);
              setMessage(null);
            }}
            onKeyDown={onKeyDown}
            onBlur={() => {
              if (text.trim() === '' && moving === null) setOpen(false);
            }}
          />
        ) : addHint ? (
          <Tooltip content={addHint}>{addButton}</Tooltip>
        ) : (
          addButton
        )}
      </div>
      {moving && (
        <div role="alertdialog" aria-label="Move email" className="flex flex-wrap items-center gap-2 text-xs text-ink-2">
          <span>{moving.email} is already linked to another person. Move it here?</span>
          <Button size="sm" kind="ghost" disabled={moving.busy} onClick={cancelMove}>
            Cancel
          </Button>
          <Button size="sm" kind="primary" disabled={moving.busy} onClick={() => void moveHere()}>
            {moving.busy ? 'Moving…' : 'Move it'}
          </Button>
        </div>
      )}
      {message && (
        <div role="alert" className="text-xs text-rec-ink">
          {message}
        </div>
      )}
    </div>
  );
}

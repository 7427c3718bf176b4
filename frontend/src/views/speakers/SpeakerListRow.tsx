// One person in the list: face, name, what they've done and their voice-print pips.
import { AudioLines } from 'lucide-react';
import { Tooltip } from '../../components/shared';
import { SpeakerAvatar } from '../meeting/speakers/SpeakerAvatar';
import { pipsLabel, pipsTooltip, rowMeta, rowName, voicePrintPips, type PipState } from './peopleList';
import type { SpeakerEntry } from './types';

const PIP_COLOUR: Record<PipState, string> = {
  confirmed: 'var(--ink-3)',
  unreviewed: 'var(--ink-2)',
  ambiguous: 'var(--warn)',
  empty: 'var(--ink-4)',
};

export function VoicePrintPips({ entry }: { entry: SpeakerEntry }) {
  return (
    <Tooltip content={pipsTooltip(entry)}>
      <span role="img" aria-label={pipsLabel(entry)} className="flex shrink-0 items-center gap-0.5">
        {voicePrintPips(entry).map((state, i) => (
          <AudioLines key={i} size={12} aria-hidden data-pip={state} style={{ color: PIP_COLOUR[state] }} />
        ))}
      </span>
    </Tooltip>
  );
}

export function SpeakerName({ entry }: { entry: Pick<SpeakerEntry, 'isUser' | 'label'> }) {
  const name = rowName(entry);
  if (name === null)
    return (
      <span className="italic text-ink-2">
        Unnamed speaker <span className="ml-1 rounded-sm bg-sunken px-1 text-xs not-italic text-ink-3"> name</span>
      </span>
    );
  return (
    <span className="text-ink">
      {name.text}
      {name.you && <span className="text-ink-3"> · you</span>}
    </span>
  );
}

export function SpeakerListRow({ entry, onOpen }: { entry: SpeakerEntry; onOpen(id: string): void }) {
  return (
    <li>
      <button
        type="button"
        data-speaker-id={entry.id}
        className="flex w-full items-center gap-3 rounded-md px-2 py-2 text-left hover:bg-hover"
        onClick={() => onOpen(entry.id)}
      >
        <SpeakerAvatar speaker={entry} size={36} />
        <span className="min-w-0 flex-1">
          <span className="block truncate text-sm font-medium">
            <SpeakerName entry={entry} />
          </span>
          <span className="block truncate text-xs text-ink-3">{rowMeta(entry)}</span>
        </span>
        <VoicePrintPips entry={entry} />
      </button>
    </li>
  );
}

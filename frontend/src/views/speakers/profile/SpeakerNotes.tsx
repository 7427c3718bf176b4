// Free-form notes on the speaker, saved 600 ms after typing stops.
import { useState } from 'react';
import { useSpeakersBridge } from '../../meeting/speakers/useBridge';
import { useDebouncedSave } from './useDebouncedSave';

export const NOTES_SAVE_MS = 600;

export function SpeakerNotes({ speakerId, initial }: { speakerId: string; initial: string }) {
  const bridge = useSpeakersBridge();
  const [text, setText] = useState(initial);
  const saver = useDebouncedSave(
    (notes) => void bridge.database.updateSpeakerNotes(speakerId, notes).catch((e: unknown) => console.error('[SpeakerDetailPane] saving the notes failed:', e)),
    NOTES_SAVE_MS,
  );
  return (
    <section className="mt-6">
      <h2 className="text-sm font-medium text-ink">Notes</h2>
      <p className="mb-1.5 text-xs text-ink-3">Free-form notes on this speaker: context, role, anything useful.</p>
      <textarea
        rows={3}
        value={text}
        aria-label="Notes"
        placeholder="Add notes about this speaker…"
        className="w-full resize-y rounded-md border border-line bg-elevated p-2 text-sm text-ink placeholder:text-ink-4 focus:border-line-strong focus:outline-none"
        onChange={(e) => {
          setText(e.target.value);
          saver.change(e.target.value);
        }}
      />
    </section>
  );
}

// The line the palette is about: its words, its channel and speaker, and the
// chip that explains how it was attributed.
import { useState } from 'react';
import { cn, Tooltip } from '../../../../components/shared';
import { speakerColorVar } from '../../../../format/speaker';
import { ChannelIcon, channelLabel } from '../channels';
import { chipOf, closeRunnerUpName, type ChipLine, type NamedSpeaker, type Tone } from './attribution';
import { confidenceBand, meterFraction } from './verdict';

export interface HeaderLine extends ChipLine {
  source: string;
  text: string;
  state?: string;
}

const toneClass: Record<Tone, string> = {
  good: 'bg-good/15 text-good',
  calm: 'bg-sunken text-ink-2',
  warn: 'bg-warn/15 text-warn-ink',
};

export interface PaletteHeaderProps {
  line: HeaderLine;
  current: NamedSpeaker & { color?: unknown } | null;
  speakers: readonly NamedSpeaker[];
  fromFile?: boolean;
  onUnassign?: () => void;
}

export function PaletteHeader({ line, current, speakers, fromFile = false, onUnassign }: PaletteHeaderProps) {
  const [open, setOpen] = useState(false);
  const channel = channelLabel(line.source, fromFile);
  const chip = chipOf(line, current?.label, channel, speakers, current !== null);
  const live = line.state === 'partial' || line.state === 'pending';
  const name = current ? current.label?.trim() || 'Unnamed voice' : 'Unassigned';
  return (
    <div className="border-b border-line px-4 pb-2 pt-3">
      <p
        className="line-clamp-2 border-l-2 pl-2 text-sm text-ink-2"
        style={{ borderColor: current ? speakerColorVar(current.color, current.id) : 'var(--line-strong)' }}
      >
        {line.text}
      </p>
      <div className="mt-2 flex items-center gap-2 text-xs">
        <Tooltip content={channel}>
          <span className="text-ink-3">
            <ChannelIcon source={line.source} fromFile={fromFile} />
          </span>
        </Tooltip>
        <span className="font-medium text-ink">{name}</span>
        {chip && (
          <button
            type="button"
            aria-label={`${chip.text}. Show the attribution read.`}
            aria-expanded={open}
            className={cn('rounded px-1.5 py-px text-2xs font-medium', toneClass[chip.tone])}
            onClick={() => setOpen((v) => !v)}
          >
            {chip.text}
          </button>
        )}
        {current && onUnassign && !live && (
          <button type="button" className="ml-auto text-ink-3 hover:text-ink" onClick={onUnassign}>
            Unassign
          </button>
        )}
      </div>
      {chip && open && (
        <div className="mt-2 rounded-md bg-sunken p-2 text-xs text-ink-2" data-testid="attribution-read">
          {chip.explanation.kind === 'text' ? (
            chip.explanation.text
          ) : (
            <ScoreRead
              confidence={chip.explanation.confidence}
              name={current?.label?.trim() || 'this speaker'}
              runnerUp={closeRunnerUpName(line, speakers)}
            />
          )}
        </div>
      )}
    </div>
  );
}

function ScoreRead({ confidence, name, runnerUp }: { confidence: number; name: string; runnerUp: string | null }) {
  const band = confidenceBand(confidence);
  const at = meterFraction(confidence) * 100;
  const colour = band === 'Strong' ? 'var(--good)' : 'var(--mic)';
  return (
    <div>
      <div className="mb-1 font-medium text-ink">
        Voice match <span style={{ color: colour }}>{band}</span>
      </div>
      <div className="relative h-1.5 rounded-full bg-line" role="meter" aria-valuenow={confidence} aria-valuemin={0} aria-valuemax={0.85} aria-label="Voice match">
        <span className="absolute inset-y-0 left-0 rounded-full" style={{ width: `${at}%`, background: colour }} />
        <span className="absolute top-1/2 h-2.5 w-2.5 -translate-x-1/2 -translate-y-1/2 rounded-full border-2 border-bg" style={{ left: `${at}%`, background: colour }} />
        <span className="absolute inset-y-0 w-px bg-bg" style={{ left: `${(42 / 85) * 100}%` }} />
        <span className="absolute inset-y-0 w-px bg-bg" style={{ left: `${(62 / 85) * 100}%` }} />
      </div>
      <div className="mt-0.5 flex text-2xs text-ink-3">
        <span style={{ width: `${(42 / 85) * 100}%` }}>fair</span>
        <span style={{ width: `${(20 / 85) * 100}%` }}>clear</span>
        <span>strong</span>
      </div>
      {runnerUp && (
        <p className="mt-1">
          Sounds like <b>{name}</b>, but <b>{runnerUp}</b> was almost as close. Pick them from the list below if that’s who it was.
        </p>
      )}
    </div>
  );
}

// An unmatched clip worth learning from: whose voice is it?
import { useState } from 'react';
import { Button, ContextMenu } from '../../../../components/shared';
import { SpeakerAvatar } from '../SpeakerAvatar';
import { PlayButton } from './PlayButton';
import type { ReviewClip } from './voices';

export interface ClipRowProps {
  clip: ReviewClip;
  playing: boolean;
  progress: number;
  onToggle(): void;
  onYes(): void;
  onName(): void;
  onDismiss(verdict: 'unknown' | 'mixed'): void;
}

export function ClipRow({ clip, playing, progress, onToggle, onYes, onName, onDismiss }: ClipRowProps) {
  const [menu, setMenu] = useState<{ x: number; y: number } | null>(null);
  const r = clip.runnerUp;
  return (
    <li className="flex items-center gap-2 py-1.5">
      <SpeakerAvatar speaker={r ? { id: r.speakerId, label: r.speakerLabel, color: r.speakerColor } : null} />
      <div className="min-w-0 flex-1">
        <div className="text-sm text-ink">{r ? `Sounds like ${r.speakerLabel?.trim() || 'someone you know'}` : 'Who said this?'}</div>
        <div className="truncate text-xs text-ink-3">“{clip.sampleText}”</div>
      </div>
      <PlayButton playing={playing} progress={progress} label="unmatched clip" duration={clip.duration} onClick={onToggle} />
      {r && (
        <Button size="sm" kind="soft" onClick={onYes}>
          Yes
        </Button>
      )}
      <Button size="sm" kind="ghost" onClick={onName}>
        {r ? 'Someone else' : 'Name them'}
      </Button>
      <Button
        size="sm"
        kind="ghost"
        onClick={(e) => {
          const b = e.currentTarget.getBoundingClientRect();
          setMenu({ x: b.left, y: b.bottom });
        }}
      >
        Not sure
      </Button>
      {menu && (
        <ContextMenu
          at={menu}
          onClose={() => setMenu(null)}
          items={[
            { label: "I can't tell who", onSelect: () => onDismiss('unknown') },
            { label: 'Multiple people at once', onSelect: () => onDismiss('mixed') },
          ]}
        />
      )}
    </li>
  );
}

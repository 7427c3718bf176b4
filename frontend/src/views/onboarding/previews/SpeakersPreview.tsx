// Naming an unassigned voice, played as a loop: the label is ringed, takes a
// name, and a card says the voice print was learned.
import { Fingerprint } from 'lucide-react';
import { cn } from '../../../components/shared/cn';
import { NAMED_PERSON, SPEAKER_LINES } from './demoLines';
import { PreviewCaption, PreviewLine } from './TranscriptLines';
import { useSpeakersLoop } from './usePreviewClocks';

export function SpeakersPreview() {
  const phase = useSpeakersLoop();
  const named = phase === 'named' || phase === 'learned';
  return (
    <div data-testid="speakers-preview" data-phase={phase}>
      <PreviewCaption>Click an unassigned voice and name it:</PreviewCaption>
      <div className="flex flex-col gap-2">
        {SPEAKER_LINES.map((line, i) => {
          const speaker =
            line.speaker ??
            (named ? (
              <span key="named" className="check-pop text-ink">{NAMED_PERSON}</span>
            ) : (
              <span className={cn('rounded border border-dashed border-line-strong px-1.5', phase === 'ringed' && 'ring-2 ring-accent')}>Unassigned</span>
            ));
          return (
            <PreviewLine key={i} speaker={speaker}>
              {line.text}
            </PreviewLine>
          );
        })}
      </div>
      {phase === 'learned' && (
        <div role="note" className="content-enter mt-3 flex items-start gap-2 rounded-lg border border-line bg-elevated p-3 shadow-sm">
          <Fingerprint aria-hidden size={16} className="mt-0.5 text-accent" />
          <div>
            <p className="text-sm font-medium text-ink">Learned {NAMED_PERSON}'s voice print</p>
            <p className="text-xs text-ink-3">vorma will recognise them in future meetings.</p>
          </div>
        </div>
      )}
    </div>
  );
}

// The right-hand panel: what the shown question's answer means. Each change of
// its input draws a fresh preview, so its animations start over.
import type { Behaviour } from '../answers';
import type { Language } from '../languages';
import { sourceTag, type PermissionStates, isGranted } from '../permissions';
import type { Step } from '../steps';
import type { SummaryRow } from '../summaryRows';
import { DetectionPreview } from './DetectionPreview';
import { ENGLISH_LINES, MIXED_LINES, NAME_LINES, PERMISSION_LINES } from './demoLines';
import { SpeakersPreview } from './SpeakersPreview';
import { SummariesPreview } from './SummariesPreview';
import { PlaceholderBars, PreviewCaption, PreviewLine } from './TranscriptLines';

export interface PreviewInputs {
  step: Step;
  permissions: PermissionStates | null;
  language: Language;
  behaviour: Behaviour | null;
  row: SummaryRow | null;
  name: string;
}

const UNKNOWN: PermissionStates = { microphone: 'unknown', systemAudio: 'unknown' };

function PermissionsPreview({ states }: { states: PermissionStates }) {
  return (
    <div>
      <PreviewCaption>All transcription happens in real time, on your computer.</PreviewCaption>
      <div className="flex flex-col gap-2">
        {PERMISSION_LINES.map((line, i) => {
          const state = states[line.source];
          return (
            <PreviewLine key={i} speaker={line.speaker} tag={sourceTag(line.source, state)}>
              {isGranted(state) ? line.text : <PlaceholderBars />}
            </PreviewLine>
          );
        })}
      </div>
    </div>
  );
}

function LanguagePreview({ language }: { language: Language }) {
  const english = language === 'english';
  return (
    <div>
      <PreviewCaption>
        {english ? 'Best when everyone on the call speaks English:' : 'Everyone is transcribed in the language they speak:'}
      </PreviewCaption>
      <div className="flex flex-col gap-2">
        {(english ? ENGLISH_LINES : MIXED_LINES).map((line, i) => (
          <PreviewLine key={i} speaker={line.speaker}>
            {line.text}
          </PreviewLine>
        ))}
      </div>
    </div>
  );
}

function NamePreview({ name }: { name: string }) {
  const you = name.trim() || 'You';
  return (
    <div>
      <PreviewCaption>This is how you'll appear in transcripts:</PreviewCaption>
      <div className="flex flex-col gap-2">
        {NAME_LINES.map((line, i) => (
          <PreviewLine key={i} speaker={line.speaker ?? you} highlighted={line.speaker === null}>
            {line.text}
          </PreviewLine>
        ))}
      </div>
    </div>
  );
}

function previewKey(inputs: PreviewInputs): string {
  return JSON.stringify([inputs.step, inputs.permissions, inputs.language, inputs.behaviour, inputs.row?.choice, inputs.name]);
}

function Preview(inputs: PreviewInputs) {
  switch (inputs.step) {
    case 'permissions':
      return <PermissionsPreview states={inputs.permissions ?? UNKNOWN} />;
    case 'language':
      return <LanguagePreview language={inputs.language} />;
    case 'detection':
      return <DetectionPreview behaviour={inputs.behaviour} />;
    case 'summarization':
      return inputs.row ? <SummariesPreview row={inputs.row} /> : null;
    case 'name':
      return <NamePreview name={inputs.name} />;
    case 'speakers':
      return <SpeakersPreview />;
    case 'complete':
      return (
        <div>
          <p className="mb-4 text-base font-medium text-ink">Now just join your next call.</p>
          <DetectionPreview behaviour={inputs.behaviour} manualLead="Press record when you want vorma to listen." />
        </div>
      );
  }
}

export function PreviewPanel(inputs: PreviewInputs) {
  return (
    <aside data-testid="onboarding-preview" className="flex min-w-0 flex-1 items-center justify-center bg-sunken p-10">
      <div key={previewKey(inputs)} className="content-enter w-full max-w-md">
        <Preview {...inputs} />
      </div>
    </aside>
  );
}

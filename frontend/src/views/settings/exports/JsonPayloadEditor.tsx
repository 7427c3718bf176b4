// What a JSON web-hook post carries: the date format and one switch per section.
import { SegmentedControl, Switch } from '../../../components/shared';
import { SettingsRow } from '../../../components/settings';
import type { JsonSection, JsonSections } from './model';

const SECTIONS: readonly [JsonSection, string, string][] = [
  ['notes', 'Notes', 'Your personal notes written during the recording.'],
  ['summary', 'Summary', 'AI-generated summary of the meeting.'],
  ['actionPoints', 'Action points', 'Action items extracted from the meeting.'],
  ['chapters', 'Chapters', 'Topical chapters with timestamps.'],
  ['transcript', 'Transcript', 'Structured per-segment transcript with speaker labels.'],
  ['timestamps', 'Timestamps', 'Per-segment start and end times.'],
  ['tags', 'Tags', "The meeting's tags."],
];

const DATE_FORMATS = [
  { value: 'localized', label: 'Epoch' },
  { value: 'iso8601', label: 'ISO 8601' },
] as const;

export interface JsonPayloadEditorProps {
  sections: JsonSections;
  dateFormat: 'localized' | 'iso8601';
  onChange(payload: Record<string, unknown>): void;
}

export function JsonPayloadEditor({ sections, dateFormat, onChange }: JsonPayloadEditorProps) {
  return (
    <>
      <SettingsRow
        label="Date format"
        hint="How startedAt and endedAt render in the payload."
        control={<SegmentedControl value={dateFormat} options={DATE_FORMATS} onChange={(v) => onChange({ dateFormat: v })} />}
      />
      {SECTIONS.map(([key, label, hint]) => {
        // Times belong to transcript lines, so they need the transcript.
        const needsTranscript = key === 'timestamps' && !sections.transcript;
        return (
          <SettingsRow
            key={key}
            label={label}
            muted={needsTranscript}
            hint={needsTranscript ? `${hint} Requires the transcript to also be included.` : hint}
            control={
              <Switch
                aria-label={label}
                checked={sections[key]}
                disabled={needsTranscript}
                onChange={(on) => onChange({ sections: { [key]: on } })}
              />
            }
          />
        );
      })}
    </>
  );
}

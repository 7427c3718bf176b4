// The live recording menu: how the recording began, which call application's
// end stops it, the microphone and system-output pickers, and "Stop now".
// Choices carry the description's generation and are fire-and-forget: the
// next description shows their effect.
//   <RecordingMenu outlook={outlook} facts={facts} onClose={close} ... />

import { useEffect, useState } from 'react';
import { ChevronDown, Mic, Volume2 } from 'lucide-react';
import type { MeetingOutlook } from './outlook';
import {
  autoMicSubtitle,
  defaultOutputSubtitle,
  inputDeviceId,
  linkRows,
  micChip,
  outputLabel,
  shortOutputName,
  startSentence,
  unknownAppsFootnote,
  type InputDevice,
  type OutputDevice,
  type Rich,
  type StartFacts,
} from './wording';
import { latestMicLevel, latestSystemLevel } from '../health/levels';

export interface RecordingActions {
  setLink(generation: number, app: string | null): Promise<unknown>;
  setMic(generation: number, device: string | null): Promise<unknown>;
  setSystemOutput(generation: number, output: string | null): Promise<unknown>;
  listInputs(showAll: boolean): Promise<unknown>;
  listOutputs(): Promise<unknown>;
  stop(): void;
  /** Remembers the generation and opens the meeting-apps settings. */
  addApps(generation: number): void;
}

export interface RecordingMenuProps {
  outlook: MeetingOutlook | null;
  facts: StartFacts;
  useCallAppMic: boolean;
  showAllDevices: boolean;
  actions: RecordingActions;
  onClose(): void;
}

function RichText({ rich }: { rich: Rich }) {
  return (
    <>
      {rich.map((r, i) => (r.em ? <em key={i}>{r.text}</em> : <span key={i}>{r.text}</span>))}
    </>
  );
}

const quiet = (tag: string) => (error: unknown) => console.error(tag, error);

function LevelBar({ read }: { read: () => number }) {
  const [level, setLevel] = useState(0);
  useEffect(() => {
    const t = setInterval(() => setLevel(read()), 100);
    return () => clearInterval(t);
  }, [read]);
  const pct = Math.round(Math.sqrt(Math.min(level, 0.5) / 0.5) * 100);
  return (
    <span className="inline-block h-1 w-6 overflow-hidden rounded-full bg-line">
      <span className="block h-full bg-ink-3" style={{ width: `${pct}%` }} />
    </span>
  );
}

function LinkOptions({ outlook, actions }: { outlook: MeetingOutlook; actions: RecordingActions }) {
  const rows = linkRows(outlook);
  const footnote = unknownAppsFootnote(outlook.unknownApps, rows !== null);
  return (
    <section className="flex flex-col gap-1 py-2" data-testid="recording-link-options">
      {rows && (
        <>
          <div className="text-xs text-ink-2">Stop when this app stops using the microphone:</div>
          <div role="radiogroup" className="flex flex-col">
            {rows.map((row) => (
              <label key={row.id} className="flex cursor-pointer items-start gap-2 py-0.5 text-sm">
                <input
                  type="radio"
                  name="recording-link"
                  checked={row.checked}
                  onChange={() => {
                    if (row.choose === undefined) return;
                    actions.setLink(outlook.generation, row.choose).catch(quiet('[RecordingLinkOptions] set link failed:'));
                  }}
                />
                <span className="flex flex-col">
                  <span>
                    {row.label}
                    {row.note && <span className="ml-1 text-xs text-warn-ink">{row.note}</span>}
                  </span>
                  {row.hint && <span className="text-xs text-ink-3">{row.hint}</span>}
                </span>
              </label>
            ))}
          </div>
        </>
      )}
      {footnote && (
        <p className="text-xs text-ink-3">
          {footnote.text}
          {footnote.button && (
            <button type="button" className="ml-1 underline" onClick={() => actions.addApps(outlook.generation)}>
              {footnote.button}
            </button>
          )}
        </p>
      )}
    </section>
  );
}

function readList<T>(value: unknown): T[] {
  return Array.isArray(value) ? (value as T[]) : [];
}

function MicList({ props, onPicked }: { props: RecordingMenuProps & { outlook: MeetingOutlook }; onPicked(): void }) {
  const { outlook, actions } = props;
  const [devices, setDevices] = useState<InputDevice[]>([]);
  useEffect(() => {
    actions
      .listInputs(props.showAllDevices)
      .then((v) => setDevices(readList<InputDevice>(v)))
      .catch(quiet('[MicList] failed to list microphones:'));
  }, [actions, props.showAllDevices]);
  const pick = (id: string | null) => {
    onPicked();
    actions.setMic(outlook.generation, id).catch(quiet('[MicList] set mic failed:'));
  };
  return (
    <div role="listbox" aria-label="Microphones" className="flex flex-col py-1 text-sm">
      <button type="button" role="option" aria-selected={outlook.mic.chosen === null} onClick={() => pick(null)} className="flex flex-col items-start px-2 py-1 hover:bg-hover">
        <span>Auto</span>
        <span className="text-xs text-ink-3">{autoMicSubtitle(outlook, props.useCallAppMic)}</span>
      </button>
      <hr className="my-1 border-line" />
      {devices.map((d) => {
        const id = inputDeviceId(d);
        return (
          <button key={id} type="button" role="option" aria-selected={outlook.mic.chosen === id} onClick={() => pick(id)} className="px-2 py-1 text-left hover:bg-hover">
            {d.name}
          </button>
        );
      })}
    </div>
  );
}

function OutputList({ props, onPicked }: { props: RecordingMenuProps & { outlook: MeetingOutlook }; onPicked(): void }) {
  const { outlook, actions } = props;
  const [devices, setDevices] = useState<OutputDevice[]>([]);
  useEffect(() => {
    actions
      .listOutputs()
      .then((v) => setDevices(readList<OutputDevice>(v)))
      .catch(quiet('[OutputList] failed to list outputs:'));
  }, [actions]);
  const pick = (id: string | null) => {
    onPicked();
    actions.setSystemOutput(outlook.generation, id).catch(quiet('[OutputList] set output failed:'));
  };
  return (
    <div role="listbox" aria-label="System audio" className="flex flex-col py-1 text-sm">
      <button type="button" role="option" aria-selected={outlook.systemOutput.picked === null} onClick={() => pick(null)} className="flex flex-col items-start px-2 py-1 hover:bg-hover">
        <span>Default</span>
        <span className="text-xs text-ink-3">{defaultOutputSubtitle(outlook, devices)}</span>
      </button>
      <hr className="my-1 border-line" />
      {devices.map((d) => (
        <button key={d.id} type="button" role="option" aria-selected={outlook.systemOutput.picked === d.id} onClick={() => pick(d.id)} className="px-2 py-1 text-left hover:bg-hover">
          {d.name}
        </button>
      ))}
    </div>
  );
}

const MIC_TONE = { accent: 'text-accent', tertiary: 'text-ink-3', warning: 'text-warn-ink' } as const;

export function RecordingMenu(props: RecordingMenuProps) {
  const { outlook, actions, onClose } = props;
  const [list, setList] = useState<'mic' | 'output' | null>(null);
  const toggle = (which: 'mic' | 'output') => setList((l) => (l === which ? null : which));
  const mic = outlook ? micChip(outlook, props.useCallAppMic) : null;
  const output = outlook ? outputLabel(outlook) : 'Default';
  const withOutlook = outlook ? { ...props, outlook } : null;
  return (
    <div role="dialog" aria-label="Recording" className="flex w-[21rem] flex-col divide-y divide-line p-3" data-testid="recording-menu">
      <p className="select-text pb-2 text-sm text-ink-2">
        <RichText rich={startSentence({ ...props.facts, session: outlook?.session ?? null })} />
      </p>
      {outlook && <LinkOptions outlook={outlook} actions={actions} />}
      <div className="flex flex-col gap-1 pt-2">
        <div className="flex items-center gap-2">
          <button
            type="button"
            className="rounded-md bg-rec px-2 py-1 text-sm text-white"
            onClick={() => {
              onClose();
              actions.stop();
            }}
          >
            Stop now
          </button>
          {mic && (
            <button type="button" aria-label={mic.accessibleName} title={mic.tooltip ?? undefined} onClick={() => toggle('mic')} className="flex items-center gap-1 rounded-md px-1.5 py-1 text-xs hover:bg-hover">
              <span className={`relative ${MIC_TONE[mic.tone]}`}>
                <Mic size={14} />
                {mic.badge && <span className="absolute -right-1 -top-1 text-[9px] font-bold">{mic.badge}</span>}
              </span>
              <span className="max-w-[6rem] truncate">{mic.label}</span>
              <LevelBar read={latestMicLevel} />
              <ChevronDown size={12} />
            </button>
          )}
          {outlook && (
            <button type="button" aria-label={`System audio: ${output}`} title={`System audio: ${output}`} onClick={() => toggle('output')} className="flex items-center gap-1 rounded-md px-1.5 py-1 text-xs hover:bg-hover">
              <Volume2 size={14} />
              <span className="max-w-[6rem] truncate">{shortOutputName(output)}</span>
              <LevelBar read={latestSystemLevel} />
              <ChevronDown size={12} />
            </button>
          )}
        </div>
        {withOutlook && list === 'mic' && <MicList props={withOutlook} onPicked={() => setList(null)} />}
        {withOutlook && list === 'output' && <OutputList props={withOutlook} onPicked={() => setList(null)} />}
      </div>
    </div>
  );
}

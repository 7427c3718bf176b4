// The Ollama profile's model: the installed models to choose or remove, the
// popular ones to pull, any other model by name, one pull at a time with its
// progress. Without a running server it falls back to a plain model field.
//   <OllamaPicker model={profile.model} setModel={(m) => change({ model: m })} />
import { useCallback, useEffect, useRef, useState } from 'react';
import { Trash2 } from 'lucide-react';
import { AutosaveText } from '../../../components/settings';
import { OLLAMA_SUGGESTIONS, type ModelSuggestion } from '../../../components/llm/models';
import { Badge, Button, ExtLink, cn } from '../../../components/shared';
import { errorText } from '../../../bridge/pending';
import { isRecord } from '../../../stores/backend';
import { usePage } from '../../../windows/PageContext';
import { toastFailure } from '../failures';
import {
  STARTING,
  pullLine,
  pullPercent,
  pulledName,
  readOllamaModels,
  readPullProgress,
  suggestionNote,
  suggestionOf,
  suggestionsToPull,
  type OllamaModel,
  type PullProgress,
  ollamaSize,
} from './ollama';

export const OLLAMA_DOWNLOAD_URL = 'https://ollama.com/download';
export const OLLAMA_LIBRARY_URL = 'https://ollama.com/library';

interface Pull {
  model: string;
  progress: PullProgress;
}

export function OllamaPicker({ model, setModel }: { model: string | null; setModel(model: string | null): void }) {
  const { bridge } = usePage();
  const [running, setRunning] = useState<boolean | null>(null);
  const [installed, setInstalled] = useState<OllamaModel[]>([]);
  const [pull, setPull] = useState<Pull | null>(null);
  const [pullError, setPullError] = useState<string | null>(null);
  const [other, setOther] = useState('');
  const pulling = useRef(false);
  const setModelRef = useRef(setModel);
  setModelRef.current = setModel;

  const reload = useCallback(async (): Promise<OllamaModel[]> => {
    if (!bridge) return [];
    const models = await bridge.settings.listOllamaModels().then(readOllamaModels, (error: unknown) => {
      console.error('[OllamaPicker] list failed:', error);
      return [];
    });
    setInstalled(models);
    return models;
  }, [bridge]);

  useEffect(() => {
    if (!bridge) return;
    let alive = true;
    bridge.settings.checkOllama().then(
      (up) => {
        if (!alive) return;
        setRunning(up === true);
        if (up === true) void reload();
      },
      () => alive && setRunning(false),
    );
    return () => {
      alive = false;
    };
  }, [bridge, reload]);

  useEffect(() => {
    if (!bridge) return;
    return bridge.settings.onOllamaPullProgress((payload) => {
      if (!isRecord(payload)) return;
      const progress = readPullProgress(payload.progress);
      if (!progress) return;
      setPull((p) => (p && p.model === payload.model ? { ...p, progress } : p));
    });
  }, [bridge]);

  const startPull = (name: string) => {
    const wanted = name.trim();
    if (!bridge || !wanted || pulling.current) return;
    pulling.current = true;
    setPullError(null);
    setPull({ model: wanted, progress: STARTING });
    bridge.settings
      .pullOllamaModel(wanted)
      .then(async (outcome) => {
        if (outcome !== 'completed') return;
        const models = await reload();
        setModelRef.current(pulledName(wanted, models.map((m) => m.name)));
        setOther((o) => (o.trim() === wanted ? '' : o));
      })
      .catch((error: unknown) => setPullError(errorText(error) || 'Pull failed. Please try again.'))
      .finally(() => {
        pulling.current = false;
        setPull(null);
      });
  };

  const cancelPull = () => {
    bridge?.settings.cancelOllamaPull().catch((error: unknown) => console.error('[OllamaPicker] cancel failed:', error));
  };

  const remove = (name: string) => {
    if (!bridge) return;
    bridge.settings
      .deleteOllamaModel(name)
      .then(() => {
        if (name === model) setModelRef.current(null);
      })
      .catch(toastFailure("Couldn't delete model"))
      .finally(() => void reload());
  };

  if (running === null) return <p className="text-xs text-ink-3">Looking for Ollama…</p>;

  if (!running)
    return (
      <div className="space-y-3" data-testid="ollama-not-running">
        <p className="text-sm text-ink">
          Ollama isn't running{' '}
          <ExtLink href={OLLAMA_DOWNLOAD_URL} className="ml-1 text-xs text-ink-2">
            Install Ollama
          </ExtLink>
        </p>
        <label className="block">
          <span className="mb-1 block text-xs font-medium text-ink">Model (required)</span>
          <AutosaveText value={model} commit={setModel} placeholder="e.g. llama3.2, qwen2.5" aria-label="Model" />
        </label>
        <p className="text-xs text-ink-3">Start Ollama to browse and pull models here.</p>
      </div>
    );

  const names = installed.map((m) => m.name);
  const popular = suggestionsToPull(names);
  // A pull shows in its suggestion's row while that row is listed; any other
  // (a name typed, or a suggestion pulled again over the field) takes the field's place.
  const pullInField = pull !== null && !popular.some((s) => s.id === pull.model);
  const pulledSuggestion = pull && OLLAMA_SUGGESTIONS.find((s) => s.id === pull.model);

  return (
    <div className="space-y-4" data-testid="ollama-picker">
      {installed.length > 0 && (
        <div>
          <Caption>Installed</Caption>
          <ul role="radiogroup" aria-label="Installed models" className="rounded-md border border-line">
            {installed.map((m) => (
              <InstalledRow key={m.name} model={m} chosen={m.name === model} onChoose={() => setModel(m.name)} onRemove={() => remove(m.name)} />
            ))}
          </ul>
        </div>
      )}
      {popular.length > 0 && (
        <div>
          <Caption>Popular in the library</Caption>
          <ul className="rounded-md border border-line">
            {popular.map((s) =>
              pull?.model === s.id ? (
                <PullRow key={s.id} pull={pull} note={suggestionNote(s)} onCancel={cancelPull} />
              ) : (
                <SuggestionRow key={s.id} suggestion={s} busy={pull !== null} onPull={() => startPull(s.id)} />
              ),
            )}
          </ul>
        </div>
      )}
      {pull && pullInField ? (
        <ul className="rounded-md border border-line">
          <PullRow pull={pull} note={pulledSuggestion ? suggestionNote(pulledSuggestion) : 'Custom model'} onCancel={cancelPull} />
        </ul>
      ) : (
        <div className="flex items-center gap-2">
          <input
            type="text"
            value={other}
            placeholder="Pull another model, e.g. llama3.2:1b"
            aria-label="Model to pull"
            spellCheck={false}
            className="h-8 min-w-0 flex-1 rounded-md border border-line bg-bg px-2 text-sm"
            onChange={(e) => setOther(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === 'Enter' && !e.nativeEvent.isComposing) startPull(other);
            }}
          />
          <Button size="sm" disabled={other.trim() === '' || pull !== null} onClick={() => startPull(other)}>
            Pull
          </Button>
        </div>
      )}
      {pullError && (
        <p role="alert" className="text-xs text-warn-ink">
          {pullError}
        </p>
      )}
      <ExtLink href={OLLAMA_LIBRARY_URL} className="text-xs text-ink-2">
        Browse all models
      </ExtLink>
    </div>
  );
}

const Caption = ({ children }: { children: string }) => <div className="mb-1.5 text-xs font-medium text-ink-2">{children}</div>;
const ROW = 'flex items-center gap-3 border-t border-line px-3 py-2 first:border-t-0';

function InstalledRow({ model, chosen, onChoose, onRemove }: { model: OllamaModel; chosen: boolean; onChoose(): void; onRemove(): void }) {
  const [asking, setAsking] = useState(false);
  const suggestion = suggestionOf(model.name);
  return (
    <li className={ROW} data-testid="ollama-installed">
      <input type="radio" checked={chosen} onChange={onChoose} aria-label={model.name} />
      <div className="min-w-0 flex-1">
        <div className="flex items-center gap-2 text-sm text-ink">
          {model.name}
          {model.parameterSize && <Badge>{model.parameterSize}</Badge>}
        </div>
        {suggestion && <div className="text-xs text-ink-3">{suggestionNote(suggestion)}</div>}
      </div>
      <span className="text-xs text-ink-3">{ollamaSize(model.size)}</span>
      <button
        type="button"
        aria-label={asking ? `Remove ${model.name}?` : `Remove ${model.name}`}
        className={cn('inline-flex h-7 items-center gap-1 rounded-md px-2 text-xs', asking ? 'bg-rec-soft text-rec-ink' : 'text-ink-3 hover:bg-hover')}
        onMouseLeave={() => setAsking(false)}
        onClick={() => {
          if (!asking) {
            setAsking(true);
            return;
          }
          setAsking(false);
          onRemove();
        }}
      >
        {asking ? 'Remove?' : <Trash2 size={13} aria-hidden />}
      </button>
    </li>
  );
}

function SuggestionRow({ suggestion, busy, onPull }: { suggestion: ModelSuggestion; busy: boolean; onPull(): void }) {
  return (
    <li className={ROW} data-testid="ollama-suggestion">
      <div className="min-w-0 flex-1">
        <div className="text-sm text-ink">{suggestion.id}</div>
        <div className="text-xs text-ink-3">{suggestionNote(suggestion)}</div>
      </div>
      <Button size="sm" disabled={busy} onClick={onPull} aria-label={`Pull ${suggestion.id}`}>
        Pull
      </Button>
    </li>
  );
}

function PullRow({ pull, note, onCancel }: { pull: Pull; note: string; onCancel(): void }) {
  const percent = pullPercent(pull.progress);
  return (
    <li className={cn(ROW, 'flex-col items-stretch gap-1.5')} data-testid="ollama-pull">
      <div className="flex items-center gap-3">
        <div className="min-w-0 flex-1">
          <div className="text-sm text-ink">{pull.model}</div>
          <div className="text-xs text-ink-3">{note}</div>
        </div>
        {percent !== null && <span className="text-xs tabular-nums text-ink-2">{percent}%</span>}
        <Button size="sm" kind="ghost" onClick={onCancel}>
          Cancel
        </Button>
      </div>
      <div className="h-1 overflow-hidden rounded-full bg-sunken">
        <div className="h-full rounded-full bg-accent" style={{ width: percent === null ? '33%' : `${percent}%` }} />
      </div>
      <div className="text-xs text-ink-3">{pullLine(pull.progress)}</div>
    </li>
  );
}

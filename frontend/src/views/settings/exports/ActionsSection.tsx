// "Post-meeting actions": the places a meeting can be sent, in the order the
// send-to menu lists them, with "Add action" offering the presets.
import { useRef, useState } from 'react';
import { Plus } from 'lucide-react';
import { defaultTemplateId, documentTemplates } from '../../../components/export/postMeetingActions';
import { DESTINATION_ICONS } from '../../../components/export/destinationIcons';
import { AnchoredSheet, SettingsSection } from '../../../components/settings';
import { Button } from '../../../components/shared';
import type { Settings } from '../../../stores/settingsStore';
import { usePage } from '../../../windows/PageContext';
import { toastFailure } from '../failures';
import { ActionRow } from './ActionRow';
import { actionsOf } from './model';
import { PRESETS, presetAction, type Preset } from './presets';

const HINT =
  "Places a meeting can be sent. Every action appears under a meeting's Send to button; turn on Auto-export to also run it when a recording ends. Automatic actions all run at the same time, each on its own, so one failing doesn't stop the others.";

const PRESET_ICONS: Record<Preset['id'], keyof typeof DESTINATION_ICONS> = {
  'folder-document': 'folder',
  'webhook-document': 'webhook',
  'webhook-json': 'webhook',
  discord: 'discord',
  slack: 'slack',
};

export function ActionsSection({ settings }: { settings: Settings }) {
  const commands = usePage().bridge!.settings;
  const actions = actionsOf(settings);
  const templates = documentTemplates(settings);
  const [expanded, setExpanded] = useState<ReadonlySet<string>>(new Set());
  const [adding, setAdding] = useState(false);
  const addButton = useRef<HTMLButtonElement | null>(null);

  const toggle = (id: string) => {
    const next = new Set(expanded);
    if (!next.delete(id)) next.add(id);
    setExpanded(next);
  };

  const add = (preset: Preset) => {
    setAdding(false);
    const action = presetAction(preset, crypto.randomUUID(), actions.map((a) => a.name));
    commands.addPostMeetingAction(action).then(() => setExpanded((open) => new Set(open).add(action.id)), toastFailure("Couldn't add action"));
  };

  const move = (index: number, by: -1 | 1) => {
    const ids = actions.map((a) => a.id);
    const to = index + by;
    if (to < 0 || to >= ids.length) return;
    [ids[index], ids[to]] = [ids[to]!, ids[index]!];
    commands.reorderPostMeetingActions(ids).catch(toastFailure("Couldn't reorder actions"));
  };

  return (
    <SettingsSection
      title="Post-meeting actions"
      hint={HINT}
      testId="export-actions"
      action={
        <Button ref={addButton} size="sm" kind="ghost" aria-expanded={adding} onClick={() => setAdding(!adding)}>
          <Plus size={13} aria-hidden />
          Add action
        </Button>
      }
    >
      {actions.length === 0 ? (
        <p className="px-4 py-3 text-sm text-ink-3">
          No actions yet. Add one to save notes to a folder or send them to another app, by hand or every time a recording ends.
        </p>
      ) : (
        actions.map((action, i) => (
          <ActionRow
            key={action.id}
            action={action}
            actions={actions}
            templates={templates}
            defaultTemplateId={defaultTemplateId(settings)}
            recordingAudio={settings.audioRecordingEnabled === true}
            expanded={expanded.has(action.id)}
            first={i === 0}
            last={i === actions.length - 1}
            onToggle={() => toggle(action.id)}
            onMove={(by) => move(i, by)}
            onDelete={() => commands.deletePostMeetingAction(action.id).catch(toastFailure("Couldn't delete action"))}
          />
        ))
      )}
      {adding && (
        <AnchoredSheet anchor={addButton} width={368} label="Add action" onClose={() => setAdding(false)} testId="add-action-sheet">
          <ul className="p-1.5">
            {PRESETS.map((preset) => (
              <li key={preset.id}>
                <button type="button" className="flex w-full items-start gap-2.5 rounded-md px-2.5 py-2 text-left hover:bg-hover" onClick={() => add(preset)}>
                  <span className="mt-0.5 text-ink-2">{DESTINATION_ICONS[PRESET_ICONS[preset.id]]}</span>
                  <span>
                    <span className="block text-sm text-ink">{preset.label}</span>
                    <span className="block text-xs text-ink-3">{preset.hint}</span>
                  </span>
                </button>
              </li>
            ))}
          </ul>
        </AnchoredSheet>
      )}
    </SettingsSection>
  );
}

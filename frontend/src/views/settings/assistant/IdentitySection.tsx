// The assistant's identity: its name and other names, the coding agent and
// model that do the work, when and to whom it answers, its stop shortcut,
// its voice and whether it reads the library. Without an identity only the
// name is asked for.
import { useEffect, useRef } from 'react';
import { SegmentedControl, Select, Switch, TwoStepDeleteButton } from '../../../components/shared';
import {
  HotkeyField,
  SavedTextField,
  SettingsRow,
  SettingsSection,
  SettingsStackedRow,
  TermChipsInput,
  hotkeyConflicts,
} from '../../../components/settings';
import { CLAUDE_CLI_MODELS, CODEX_MODELS } from '../../../components/llm/models';
import type { Settings } from '../../../stores/settingsStore';
import { usePage } from '../../../windows/PageContext';
import { toastFailure } from '../failures';
import { namedIdentity, readAgents, type AgentIdentity } from './agents';
import { BackendSignIn } from './BackendSignIn';
import { assistantInitials, assistantNameRefusal } from './identity';
import { VoiceRows } from './VoiceRows';

const UPDATE_FAILED = "Couldn't update the assistant";

export interface IdentitySectionProps {
  settings: Settings;
  update(partial: Settings): void;
  workspaceCount: number;
  voicePackStatus: string | null;
}

function NameBadge({ name }: { name: string }) {
  const size = 30;
  return (
    <span
      aria-hidden
      data-testid="assistant-badge"
      className="inline-flex shrink-0 items-center justify-center rounded-md bg-accent-soft font-semibold text-accent-ink"
      style={{ width: size, height: size, fontSize: size * 0.38 }}
    >
      {assistantInitials(name)}
    </span>
  );
}

export function IdentitySection({ settings, update, workspaceCount, voicePackStatus }: IdentitySectionProps) {
  const { bridge } = usePage();
  const identity = namedIdentity(readAgents(settings));
  const patch = (p: Partial<AgentIdentity>) => bridge!.settings.patchAgentIdentity(p);
  const patchOrToast = (p: Partial<AgentIdentity>) => void patch(p).catch(toastFailure(UPDATE_FAILED));
  // The name answers with the document: the field keeps the name as stored.
  const sendName = (name: string) => patch({ name }).then((doc) => readAgents(doc as Settings).identity?.name ?? name);
  const nameField = (
    <SavedTextField
      value={identity?.name ?? ''}
      send={sendName}
      refuse={assistantNameRefusal}
      placeholder="e.g. Ada"
      aria-label="Assistant name"
      testId="assistant-name"
    />
  );

  const firstName = useRef<HTMLDivElement | null>(null);
  useEffect(() => {
    if (!identity) firstName.current?.querySelector('input')?.focus();
  }, [identity === null]);

  if (!identity)
    return (
      <SettingsSection title="Assistant" hint="Give it a name.">
        <div ref={firstName}>
          <SettingsRow label="Name" hint="At least three letters." control={nameField} />
        </div>
      </SettingsSection>
    );

  const enabled = settings.agentWindowEnabled === true;
  const codex = identity.backend === 'codex';
  const models = codex ? CODEX_MODELS : CLAUDE_CLI_MODELS;
  const model = models.some((m) => m.id === identity.model) ? identity.model! : '';
  const onAddress = identity.mode === 'onAddress';
  const setMode = (on: boolean) => {
    bridge!.settings.setAgentMode(on ? 'onAddress' : 'silent').catch(toastFailure(UPDATE_FAILED));
  };
  const removeIdentity = () => {
    bridge!.settings.deleteAgentIdentity().catch(toastFailure("Couldn't remove the assistant"));
  };

  return (
    <SettingsSection title="Assistant" testId="assistant-identity">
      <SettingsRow
        label="Assistant"
        hint={
          'Listens to your meetings, answers when you ask, and suggests next steps afterwards. It comes on screen for your meetings and leaves 10 minutes after it was last used.' +
          (!enabled && workspaceCount > 0 ? ' Ready. Turn it on to start.' : '')
        }
        control={<Switch checked={enabled} onChange={(on) => update({ agentWindowEnabled: on })} aria-label="Assistant" />}
      />
      <SettingsRow
        label="Name"
        hint="At least three letters."
        control={
          <>
            <NameBadge name={identity.name} />
            {nameField}
          </>
        }
      />
      <SettingsStackedRow label="Also answers to">
        <TermChipsInput
          terms={identity.aliases}
          onAdd={(term) => patchOrToast({ aliases: [...identity.aliases, term] })}
          onRemove={(term) => patchOrToast({ aliases: identity.aliases.filter((a) => a !== term) })}
          emptyPlaceholder="Add another name and press enter…"
          aria-label="Other names"
          testId="assistant-aliases"
        />
      </SettingsStackedRow>
      <SettingsRow
        label="Backend"
        hint={
          <>
            The coding agent that does the work.
            <BackendSignIn tool={codex ? 'codex' : 'claude'} />
          </>
        }
        control={
          <SegmentedControl
            value={identity.backend}
            options={[
              { value: 'claudeCode', label: 'Claude Code' },
              { value: 'codex', label: 'Codex' },
            ]}
            onChange={(backend) => patchOrToast({ backend })}
          />
        }
      />
      <SettingsRow
        label="Model"
        control={
          <Select
            value={model}
            options={[{ value: '', label: 'Default' }, ...models.map((m) => ({ value: m.id, label: m.label }))]}
            onChange={(value) => patchOrToast({ model: value })}
            aria-label="Model"
          />
        }
      />
      <SettingsRow
        label="Answer to its name"
        hint="In a meeting, it answers when it hears its name. Off, it only answers when you type or hold to talk."
        control={<Switch checked={onAddress} onChange={setMode} aria-label="Answer to its name" />}
      />
      {onAddress && (
        <SettingsRow
          nested
          label="Who can speak to it"
          hint={
            codex
              ? "Codex can't ask before it runs a command, so only you can speak to it."
              : "Linux can't do this yet: the assistant would hear its own voice."
          }
          control={
            <SegmentedControl
              value={codex ? 'onlyMe' : identity.heardFrom}
              options={
                codex
                  ? [{ value: 'onlyMe', label: 'Only me' }]
                  : [
                      { value: 'onlyMe', label: 'Only me' },
                      // The assistant would hear its own voice through the system audio.
                      { value: 'anyoneOnTheCall', label: 'Anyone on the call', disabled: true },
                    ]
              }
              onChange={(heardFrom) => patchOrToast({ heardFrom })}
            />
          }
        />
      )}
      <SettingsRow
        label="Stop the assistant"
        hint="A global shortcut that stops what the assistant is doing, from any app."
        control={
          <HotkeyField
            action="agentStop"
            value={typeof settings.agentStopHotkey === 'string' ? settings.agentStopHotkey : null}
            onChange={(agentStopHotkey) => update({ agentStopHotkey })}
            conflicts={hotkeyConflicts(settings, 'agentStop')}
            aria-label="Stop the assistant"
          />
        }
      />
      <VoiceRows packStatus={voicePackStatus} choose={(voice) => patch({ voice })} />
      <SettingsRow
        label="Read-only vorma MCP"
        hint={`Gives the assistant vorma's read-only MCP tools in every folder, without asking each time. What it reads is sent to ${codex ? 'Codex' : 'Claude'} with the rest of the conversation.`}
        control={
          <Switch checked={identity.readsLibrary} onChange={(readsLibrary) => patchOrToast({ readsLibrary })} aria-label="Read-only vorma MCP" />
        }
      />
      <div className="flex justify-end border-t border-line px-4 py-3">
        <TwoStepDeleteButton label="Remove assistant" onConfirm={removeIdentity} />
      </div>
    </SettingsSection>
  );
}


// "Document templates": how an exported Markdown file is laid out, with the
// one the Export menu opens on chosen by its radio.
import { useState } from 'react';
import { Plus } from 'lucide-react';
import { defaultTemplateId, documentTemplates } from '../../../components/export/postMeetingActions';
import { SettingsSection } from '../../../components/settings';
import { Button } from '../../../components/shared';
import type { Settings } from '../../../stores/settingsStore';
import { usePage } from '../../../windows/PageContext';
import { toastFailure } from '../failures';
import type { TabProps } from '../tabProps';
import { TemplateRow } from './TemplateRow';
import { uniqueName } from '../uniqueName';

const HINT =
  'How an exported markdown file is laid out. A section appears in the file because its token appears in the template. The selected one is what the Export menu opens on.';

export function TemplatesSection({ settings, update }: { settings: Settings; update: TabProps['update'] }) {
  const commands = usePage().bridge!.settings;
  const templates = documentTemplates(settings);
  const chosen = defaultTemplateId(settings);
  const [expanded, setExpanded] = useState<ReadonlySet<string>>(new Set());

  const toggle = (id: string) => {
    const next = new Set(expanded);
    if (!next.delete(id)) next.add(id);
    setExpanded(next);
  };

  const add = (name: string, body: string) => {
    const template = { id: crypto.randomUUID(), name: uniqueName(name, templates.map((t) => t.name)), body };
    return commands.addDocumentTemplate(template).then(() => setExpanded((open) => new Set(open).add(template.id)));
  };
  const failedAdd = toastFailure("Couldn't add template");
  const addNew = () =>
    commands
      .getDefaultTemplateBody()
      .then((body) => add('New template', typeof body === 'string' ? body : ''))
      .catch(failedAdd);

  return (
    <SettingsSection
      title="Document templates"
      hint={HINT}
      testId="export-templates"
      action={
        <Button size="sm" kind="ghost" onClick={() => void addNew()}>
          <Plus size={13} aria-hidden />
          New template
        </Button>
      }
    >
      {templates.map((t) => (
        <TemplateRow
          key={t.id}
          template={t}
          isDefault={t.id === chosen}
          expanded={expanded.has(t.id)}
          onToggle={() => toggle(t.id)}
          onChooseDefault={() => update({ defaultTemplateId: t.id })}
          onDuplicate={(name, body) => void add(`${name || 'Untitled template'} copy`, body).catch(failedAdd)}
          onDelete={() => commands.deleteDocumentTemplate(t.id).catch(toastFailure("Couldn't delete template"))}
        />
      ))}
    </SettingsSection>
  );
}

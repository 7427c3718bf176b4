// A finished meeting's export menu: copy its document, or save it as
// Markdown or PDF with the chosen template.
//
//   <ExportMenu meetingId={meeting.id} />
import { useCallback, useState } from 'react';
import { Check, ClipboardCopy, Download, FileDown, FileText } from 'lucide-react';
import type { Id } from '../../query/keys';
import { useSettingsStore } from '../../stores/settingsStore';
import { usePage } from '../../windows/PageContext';
import { MenuRow, MenuSection, MenuTrigger } from './MenuPanel';
import { defaultTemplateId, documentTemplates } from './postMeetingActions';
import { useExportMenu } from './useExportMenu';

export function ExportMenu({ meetingId, disabled }: { meetingId: Id; disabled?: boolean }) {
  const { bridge } = usePage();
  const [open, setOpen] = useState(false);
  const close = useCallback(() => setOpen(false), []);
  const settings = useSettingsStore((s) => s.settings);
  const templates = documentTemplates(settings);
  // Null follows the default template; a choice lasts while the menu lives.
  const [chosen, setChosen] = useState<Id | null>(null);
  const shownChoice = chosen ?? defaultTemplateId(settings);
  const menu = useExportMenu(bridge!.fileExport, meetingId, close);

  return (
    <MenuTrigger icon={<Download size={15} />} label="Export recording" open={open} setOpen={setOpen} disabled={disabled}>
      {templates.length > 1 && (
        <MenuSection title="Template">
          {templates.map((t) => (
            <MenuRow
              key={t.id}
              icon={t.id === shownChoice ? <Check size={14} /> : null}
              label={t.name}
              checked={t.id === shownChoice}
              onSelect={() => setChosen(t.id)}
            />
          ))}
        </MenuSection>
      )}
      <MenuRow
        icon={menu.copied ? <Check size={14} className="text-good" /> : <ClipboardCopy size={14} />}
        label={menu.copied ? 'Copied!' : 'Copy to clipboard'}
        disabled={menu.busy}
        onSelect={() => menu.copy(chosen)}
      />
      <MenuRow icon={<FileText size={14} />} label="Save as markdown" disabled={menu.busy} onSelect={() => menu.save(chosen, 'markdown')} />
      <MenuRow icon={<FileDown size={14} />} label="Save as PDF" disabled={menu.busy} onSelect={() => menu.save(chosen, 'pdf')} />
    </MenuTrigger>
  );
}

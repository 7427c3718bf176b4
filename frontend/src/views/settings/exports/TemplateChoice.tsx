// The document template an action sends: one radio per template, the default
// template standing for an action that names none.
import type { DocumentTemplateRef } from '../../../components/export/postMeetingActions';
import { SettingsStackedRow } from '../../../components/settings';
import { templateName } from './templateRules';

export interface TemplateChoiceProps {
  actionId: string;
  templateId: string | null;
  templates: readonly DocumentTemplateRef[];
  defaultTemplateId: string | null;
  onChoose(templateId: string): void;
}

export function TemplateChoice({ actionId, templateId, templates, defaultTemplateId, onChoose }: TemplateChoiceProps) {
  const named = templates.some((t) => t.id === templateId) ? templateId : defaultTemplateId;
  return (
    <SettingsStackedRow label="Template">
      <div className="flex flex-col gap-1.5" role="radiogroup" aria-label="Template">
        {templates.map((t) => (
          <label key={t.id} className="flex items-center gap-2 text-sm text-ink">
            <input
              type="radio"
              name={`template-of-${actionId}`}
              checked={t.id === named}
              onChange={() => onChoose(t.id)}
            />
            {templateName(t.name)}
          </label>
        ))}
      </div>
    </SettingsStackedRow>
  );
}

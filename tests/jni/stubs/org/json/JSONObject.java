package org.json;

import java.util.Map;

// The members of the framework's org.json.JSONObject that the plugins use.
public class JSONObject {
    public static final Object NULL =
            new Object() {
                @Override
                public String toString() {
                    return "null";
                }
            };

    private final Map<String, Object> members;

    JSONObject(Map<String, Object> members) {
        this.members = members;
    }

    @SuppressWarnings("unchecked")
    public JSONObject(String json) throws JSONException {
        Object value = new JSONTokener(json).nextValueAndEnd();
        if (!(value instanceof Map)) throw new JSONException("not a JSON object");
        members = (Map<String, Object>) value;
    }

    public boolean has(String name) {
        return members.containsKey(name);
    }

    public String optString(String name) {
        return optString(name, "");
    }

    // As the framework's: a member that is not a string comes as its JSON text.
    public String optString(String name, String fallback) {
        Object value = members.get(name);
        return value == null || value == NULL ? fallback : JSONArray.text(value);
    }

    public JSONObject optJSONObject(String name) {
        return JSONArray.wrapObject(members.get(name));
    }

    public JSONArray optJSONArray(String name) {
        return JSONArray.wrapArray(members.get(name));
    }

    public static String quote(String text) {
        StringBuilder out = new StringBuilder("\"");
        for (int i = 0; i < text.length(); ++i) {
            char c = text.charAt(i);
            if (c == '"' || c == '\\') out.append('\\').append(c);
            else if (c < 0x20) out.append(String.format("\\u%04x", (int) c));
            else out.append(c);
        }
        return out.append('"').toString();
    }
}

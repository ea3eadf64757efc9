package org.json;

import java.util.List;
import java.util.Map;

// The members of the framework's org.json.JSONArray that the plugins use.
public class JSONArray {
    private final List<Object> items;

    JSONArray(List<Object> items) {
        this.items = items;
    }

    public int length() {
        return items.size();
    }

    public String optString(int index) {
        Object value = index >= 0 && index < items.size() ? items.get(index) : null;
        return value == null || value == JSONObject.NULL ? "" : text(value);
    }

    static String text(Object value) {
        if (value instanceof String) return (String) value;
        if (value instanceof Map || value instanceof List) return "[structure]";
        return String.valueOf(value);
    }

    @SuppressWarnings("unchecked")
    static JSONObject wrapObject(Object value) {
        return value instanceof Map ? new JSONObject((Map<String, Object>) value) : null;
    }

    @SuppressWarnings("unchecked")
    static JSONArray wrapArray(Object value) {
        return value instanceof List ? new JSONArray((List<Object>) value) : null;
    }
}
